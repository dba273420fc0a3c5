// The skin list, the remembered choice and Camora's reading of it on real
// files in a temporary skins folder; the component records what it was told.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "TNewSkin.h"
#include "TestSupport.h"
#include "UPublic.h"

namespace {

// Takes every order as given and never looks at the file, so "active" tells what TNewSkin asked
// for, not whether a skin could be read.
struct TRecordingSkin final : TSkinData {
  QString file;
  bool active = false;
  QStringList calls;
  void SetSkinFile(const QString &f) override {
    file = f;
    // Only the bare name goes into the log, which keeps expectations free of the temporary
    // folder's path; "file" holds the full one.
    calls << "file " + QFileInfo(f).fileName();
  }
  void SetActive(bool on) override {
    active = on;
    calls << (on ? "on" : "off");
  }
  bool Active() const override { return active; }
};

// Each test gets an empty folder and a new TNewSkin. The skin works on "data" itself, so "data"
// has to be declared before it.
class Skins : public ::testing::Test {
protected:
  void SetUp() override { skin.SetSkinPath(dir.path()); }
  void Write(const QString &name, const QByteArray &text) {
    ASSERT_TRUE(testsupport::WriteFile(dir.filePath(name), text));
  }
  QString Ini(const char *key) {
    return ReadIniValue(dir.filePath("set.ini"), "Skin", key, "<none>");
  }
  QTemporaryDir dir;
  TRecordingSkin data;
  TNewSkin skin{data};
};

TEST_F(Skins, TheFolderGetsItsSlash) {
  // A slash is added only where the folder has no separator at its end; a closing backslash counts
  // as one and is kept.
  const struct {
    const char *folder, *stored;
  } cases[] = {{"/a/Skins", "/a/Skins/"}, {"/a/b/", "/a/b/"}, {"c:\\x\\", "c:\\x\\"}};
  for (const auto &c : cases) {
    skin.SetSkinPath(c.folder);
    EXPECT_EQ(skin.SkinPath(), c.stored) << c.folder;
  }
}

TEST_F(Skins, ListLines) {
  // Outer blanks are cut, blank lines dropped, and a run of spaces parts name from file. A name
  // alone gets its own file, so "Green" gives "Green.skn". None of these files exist: reading the
  // list does not check for them, and repeated names stay, so both lists keep the same indexes.
  Write("skins.dat", "  Blue blue.skn \r\nGreen\r\n\r\n   \r\nRed   \r\nDark  sheets/dark.skn\r\n"
                     "Gone none.skn\r\nBlue other.skn\r\n");
  ASSERT_TRUE(skin.ReadSkinList());
  EXPECT_EQ(skin.SkinNames(), QStringList({"Blue", "Green", "Red", "Dark", "Gone", "Blue"}));
  EXPECT_EQ(skin.SkinFiles(), QStringList({"blue.skn", "Green.skn", "Red.skn", "sheets/dark.skn",
                                           "none.skn", "other.skn"}));
}

TEST_F(Skins, NoListNoSkins) {
  EXPECT_FALSE(skin.ReadSkinList());
  EXPECT_TRUE(skin.SkinNames().isEmpty());
}

TEST_F(Skins, ChoosingAppliesTheFirstOfTheNameAndRemembersIt) {
  Write("skins.dat", "Blue blue.skn\nGreen\nGone none.skn\nBlue other.skn\n");
  Write("blue.skn", "QWidget { color: blue; }");
  Write("Green.skn", "QWidget { color: green; }");
  Write("other.skn", "QWidget { color: red; }");
  ASSERT_TRUE(skin.ReadSkinList());

  ASSERT_TRUE(skin.ChooseSkin("Green"));
  EXPECT_EQ(data.file, dir.filePath("Green.skn"));
  EXPECT_TRUE(data.active);
  EXPECT_EQ(Ini("Name"), "Green");
  EXPECT_EQ(Ini("Path"), "Green.skn");

  // Two of the same name: either item applies the first one's file.
  ASSERT_TRUE(skin.ChooseSkin("Blue"));
  EXPECT_EQ(data.file, dir.filePath("blue.skn"));

  // A line whose file is missing switches skinning off.
  data.calls.clear();
  ASSERT_TRUE(skin.ChooseSkin("Gone"));
  // No "file" entry: the missing file is never handed over, and the component still holds the
  // previous one. The choice is recorded all the same.
  EXPECT_EQ(data.calls, QStringList({"on", "off"}));
  EXPECT_FALSE(data.active);
  EXPECT_EQ(Ini("Name"), "Gone");
  EXPECT_EQ(Ini("Path"), "none.skn");
}

// Entries of "skins.dat" and "set.ini" leading out of the skins folder are
// ignored: never opened, never applied.
TEST_F(Skins, EntriesOutsideTheSkinsFolderAreIgnored) {
  QTemporaryDir outer;
  ASSERT_TRUE(testsupport::WriteFile(outer.filePath("evil.skn"), "QWidget { color: red; }"));
  ASSERT_TRUE(QFile::link(outer.filePath("evil.skn"), dir.filePath("link.skn")));
  ASSERT_TRUE(QFile::link(outer.path(), dir.filePath("out")));
  Write("blue.skn", "QWidget { color: blue; }");
  // The run of ".." climbs to the root, where further ".." stay put, and the absolute path then
  // leads down to the outer file.
  const QByteArray up = "../../../../../../../../.." + outer.filePath("evil.skn").toUtf8();
  // The last line would end inside the folder again and is dropped too. ListLines keeps entries
  // for missing files, so here it is the ".." that counts.
  Write("skins.dat", "Up " + up + "\nAbs " + outer.filePath("evil.skn").toUtf8() +
                         "\nLink link.skn\nOut out/evil.skn\nPasswd ../../../../etc/passwd\n"
                         "Blue blue.skn\nGone sub/../gone.skn\n");
  ASSERT_TRUE(skin.ReadSkinList());
  EXPECT_EQ(skin.SkinNames(), QStringList{"Blue"});
  EXPECT_FALSE(skin.ChooseSkin("Passwd"));
  const QByteArray paths[] = {up, outer.filePath("evil.skn").toUtf8(), "link.skn", "out/evil.skn",
                              "../../../../etc/passwd"};
  for (const QByteArray &path : paths) {
    Write("set.ini", "[Skin]\r\nPath=" + path + "\r\n");
    // Resets the recorder in place; the skin goes on using the same object.
    data = {};
    EXPECT_TRUE(skin.SavedSkinFile().isEmpty()) << path.constData();
    EXPECT_FALSE(skin.LoadSavedSkinFile()) << path.constData();
    EXPECT_EQ(skin.LoadSavedSkin(), "") << path.constData();
    EXPECT_FALSE(data.active) << path.constData();
    EXPECT_FALSE(data.file.contains("evil")) << path.constData();
  }
  // A listed skin replaced by a link out after the list was read.
  ASSERT_TRUE(QFile::remove(dir.filePath("blue.skn")));
  ASSERT_TRUE(QFile::link(outer.filePath("evil.skn"), dir.filePath("blue.skn")));
  data = {};
  // True because the name is still in the list read earlier. The file is checked again when it is
  // applied, so nothing reaches the component.
  EXPECT_TRUE(skin.ChooseSkin("Blue"));
  EXPECT_FALSE(data.active);
  EXPECT_TRUE(data.file.isEmpty());
}

TEST_F(Skins, TheSavedChoiceAtStart) {
  Write("skins.dat", "Blue blue.skn\nGreen\n");
  Write("blue.skn", "QWidget { color: blue; }");
  ASSERT_TRUE(skin.ReadSkinList());
  // "marked" is the name LoadSavedSkin returns. Path decides what is applied and Name only what is
  // marked: "Pink" is not listed, yet its blue.skn is switched on and the result is empty.
  // Green.skn is never written here, so Green is marked but stays off.
  struct Case {
    const char *what;
    QByteArray ini;
    bool active;
    QString marked;
  } cases[] = {
      {"nothing stored", "", false, ""},
      {"a stored skin", "[Skin]\r\nName=Blue\r\nPath=blue.skn\r\n", true, "Blue"},
      {"its file gone", "[Skin]\r\nName=Green\r\nPath=Green.skn\r\n", false, "Green"},
      {"a name not listed", "[Skin]\r\nName=Pink\r\nPath=blue.skn\r\n", true, ""},
  };
  for (const Case &c : cases) {
    Write("set.ini", c.ini);
    data = {};
    EXPECT_EQ(skin.LoadSavedSkin(), c.marked) << c.what;
    EXPECT_EQ(data.active, c.active) << c.what;
  }
}

TEST_F(Skins, WithoutAListOnlyThePathIsApplied) {
  Write("blue.skn", "QWidget { color: blue; }");
  Write("set.ini", "[Skin]\r\nName=Blue\r\nPath=blue.skn\r\n");
  EXPECT_FALSE(skin.ReadSkinList());
  EXPECT_EQ(skin.LoadSavedSkin(), "");
  EXPECT_TRUE(data.active);
  EXPECT_EQ(data.file, dir.filePath("blue.skn"));
}

// Camora reads only the recorded Path: no list, no Name, nothing written.
TEST_F(Skins, CamoraTakesTheRecordedFileAsItIs) {
  EXPECT_TRUE(skin.SavedSkinFile().isEmpty());
  EXPECT_FALSE(skin.LoadSavedSkinFile());
  EXPECT_TRUE(data.calls.isEmpty());

  Write("set.ini", "[Skin]\r\nName=蓝色\r\nPath=blue.skn\r\n");
  EXPECT_EQ(skin.SavedSkinFile(), dir.filePath("blue.skn"));
  // Not there: still handed over (the component keeps the built-in look).
  EXPECT_TRUE(skin.LoadSavedSkinFile());
  EXPECT_EQ(data.calls, QStringList({"file blue.skn", "on"}));
  EXPECT_EQ(data.file, dir.filePath("blue.skn"));
  // Compared byte for byte, so a rewrite that changed only line ends or encoding would show.
  EXPECT_EQ(testsupport::ReadFile(dir.filePath("set.ini")),
            QByteArray("[Skin]\r\nName=蓝色\r\nPath=blue.skn\r\n"));

  // A recorded Path without a Name is the player's choice all the same.
  Write("set.ini", "[Skin]\r\nPath=sheets/dark.skn\r\n");
  EXPECT_EQ(skin.SavedSkinFile(), dir.filePath("sheets/dark.skn"));
}

} // namespace
