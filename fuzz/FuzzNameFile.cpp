// The rename name file on hostile bytes: whatever is read is saved so that it
// reads back line for line, and a name accepted for a rename never names
// another folder.
#include "FuzzSupport.h"
#include "UReName.h"

FUZZ_QT_APPLICATION

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fuzzsupport;
  const QString file = Scratch() + QStringLiteral("NameFile.dat");
  WriteBytes(file, Input(data, size));
  QStringList lines;
  FUZZ_CHECK(ReadNameFile(file, lines));
  for (const QString &name : lines)
    if (IsAcceptableName(name))
      FUZZ_CHECK(!name.contains(u'/') && !name.contains(QChar(0)) && name != u"." &&
                 name != u"..");
  FUZZ_CHECK(SaveNameFile(file, lines));
  QStringList again;
  FUZZ_CHECK(ReadNameFile(file, again));
  if (again != lines) {
    for (qsizetype i = 0; i < std::min(again.size(), lines.size()); ++i)
      if (again[i] != lines[i])
        fprintf(stderr, "fuzz: line %lld was \"%s\", now \"%s\"\n", (long long)i,
                qPrintable(lines[i]), qPrintable(again[i]));
    FUZZ_CHECK(again == lines);
  }
  return 0;
}
