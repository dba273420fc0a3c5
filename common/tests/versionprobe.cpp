// Prints the ten fields of its own version block, one a line (for the tests).
#include "UPublic.h"

#include <cstdio>

int main() {
  const TVersion v = ReadVersionBlock();
  for (const QString *f :
       {&v.CompanyName, &v.FileDescription, &v.FileVersion, &v.InternalName, &v.LegalCopyright,
        &v.LegalTrademarks, &v.OriginalFilename, &v.ProductName, &v.ProductVersion, &v.Comments})
    std::printf("%s\n", f->toUtf8().constData());
  return 0;
}
