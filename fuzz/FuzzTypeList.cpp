// The type list "SysAsso.dll" on hostile documents: only well-formed
// extensions reach the association tree, and icons stay bare file names in
// the program folder's "Ico".
#include "FuzzSupport.h"
#include "TFileAssociations.h"

FUZZ_QT_APPLICATION

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fuzzsupport;
  WriteBytes(Scratch() + QStringLiteral("SysAsso.dll"), Input(data, size));
  static TMimeStore store;
  TFileAssociations types(Scratch(), store);
  types.BuildTypeTree();
  for (const TAssoGroup &g : types.Groups())
    for (const TAssoType &t : g.Types) {
      FUZZ_CHECK(TFileAssociations::IsValidExtension(t.Ext));
      FUZZ_CHECK(!t.MimeType.isEmpty());
      FUZZ_CHECK(!t.Icon.contains(u'/') && t.Icon != u".." && t.Icon != u".");
      const QString icon = types.IconPathOfType(t.Ext);
      FUZZ_CHECK(icon.isEmpty() || icon.startsWith(Scratch() + QStringLiteral("Ico/")));
    }
  return 0;
}
