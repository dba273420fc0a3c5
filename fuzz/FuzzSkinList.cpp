// The skin list "skins.dat" on hostile bytes: every line gives a name and a
// file, and a chosen skin is the one the next start brings back.
#include "FuzzSupport.h"
#include "TNewSkin.h"

FUZZ_QT_APPLICATION

namespace {

class TNoSkinData final : public TSkinData {
public:
  void SetSkinFile(const QString &file) override { File = file; }
  void SetActive(bool on) override { On = on; }
  bool Active() const override { return On; }
  QString File;
  bool On = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace fuzzsupport;
  const QString folder = Scratch() + QStringLiteral("Skins/");
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  WriteBytes(folder + QStringLiteral("skins.dat"), Input(data, size));
  TNoSkinData component;
  TNewSkin skins(component);
  skins.SetSkinPath(folder);
  FUZZ_CHECK(skins.ReadSkinList());
  FUZZ_CHECK(skins.SkinNames().size() == skins.SkinFiles().size());
  for (qsizetype i = 0; i < skins.SkinNames().size(); ++i) {
    const QString &name = skins.SkinNames()[i];
    FUZZ_CHECK(!name.isEmpty() && !name.contains(u' '));
    FUZZ_CHECK(!skins.SkinFiles()[i].isEmpty());
  }
  if (skins.SkinNames().isEmpty())
    return 0;
  // The last skin is chosen; a new start (a new list read) brings it back.
  const QString chosen = skins.SkinNames().last();
  FUZZ_CHECK(skins.ChooseSkin(chosen));
  // Whatever a line names, a skin file handed on lies in the skins folder.
  FUZZ_CHECK(component.File.isEmpty() ||
             (component.File.startsWith(folder) && !component.File.split(u'/').contains(u"..")));
  TNoSkinData again;
  TNewSkin next(again);
  next.SetSkinPath(folder);
  next.ReadSkinList();
  const QString back = next.LoadSavedSkin();
  // INI values are stored trimmed and on one line: names that would change so
  // (a tab or a CR before the first space) are left aside.
  bool plain = chosen == chosen.trimmed();
  for (QChar c : chosen)
    plain = plain && c.unicode() >= 0x20;
  if (plain && back != chosen) {
    fprintf(stderr, "fuzz: chose \"%s\", the next start shows \"%s\"\n", qPrintable(chosen),
            qPrintable(back));
    FUZZ_CHECK(false);
  }
  return 0;
}
