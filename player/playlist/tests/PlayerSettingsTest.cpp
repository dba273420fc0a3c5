// Settings file: defaults, kinds of value, the options write pass and the
// window position rules.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "PlayerSettings.h"
#include "TestSupport.h"
#include "UPublic.h"

namespace {

struct SettingsFixture : ::testing::Test {
  QTemporaryDir dir;
  QString ini() const { return dir.filePath("System.ini"); }
  QString app() const { return dir.path() + "/"; }
  void write(const QByteArray &text) { ASSERT_TRUE(testsupport::WriteFile(ini(), text)); }
};

TEST_F(SettingsFixture, MissingFileGivesTheDefaults) {
  const PlayerSettings s = LoadPlayerSettings(ini(), app());
  EXPECT_EQ(s.TopWindowMode, 1);
  EXPECT_TRUE(s.AddSemFile);
  EXPECT_TRUE(s.ClearListWhenAddFile);
  EXPECT_TRUE(s.LoadListWhenStartApp);
  EXPECT_TRUE(s.LoadAvailList);
  EXPECT_TRUE(s.ReturnFormWhenEndPlay);
  EXPECT_TRUE(s.MenuBar);
  EXPECT_FALSE(s.ClearListWhenExit);
  EXPECT_FALSE(s.AddAllFile);
  EXPECT_FALSE(s.ShowMin);
  EXPECT_FALSE(s.RemeberFormPos);
  EXPECT_EQ(s.VideoDir, app() + "Record");
  EXPECT_EQ(s.CompressDir, app() + "Compress");
  EXPECT_EQ(s.CapDir, app() + "Capture");
  EXPECT_EQ(s.PartSize, "1024");
  EXPECT_EQ(s.CaptionFont.Name, "宋体");
  EXPECT_EQ(s.CaptionFont.Charset, 134);
  EXPECT_EQ(s.CaptionFont.Color, 16777215);
  EXPECT_EQ(s.CaptionText, "Orvant");
  EXPECT_FALSE(QFile::exists(ini())); // reading never creates the file
}

TEST_F(SettingsFixture, KindsOfValue) {
  write("[Form]\r\nTopWindowMode=abc\r\n"
        "[playlist]\r\naddsemfile=0\r\nClearListWhenExit=7\r\nAddAllFile=0x1\r\n"
        "LoadAvailList=yes\r\n"
        "[MinForm]\r\nConntrolBar=-1\r\n"
        "[Record]\r\nIsCompress=1\r\nIsPart=2\r\nIsDelFile=01\r\nPartSize=abc\r\n"
        "[Font]\r\nCharSet=0x10\r\nSize=x\r\n");
  const PlayerSettings s = LoadPlayerSettings(ini(), app());
  EXPECT_EQ(s.TopWindowMode, 1) << "not a number counts as 1";
  EXPECT_FALSE(s.AddSemFile) << "sections and keys are matched without case";
  EXPECT_TRUE(s.ClearListWhenExit) << "any non-zero number is on";
  EXPECT_TRUE(s.AddAllFile) << "hexadecimal";
  EXPECT_TRUE(s.LoadAvailList) << "not a number gives the default";
  EXPECT_TRUE(s.ConntrolBar);
  EXPECT_TRUE(s.IsCompress);
  EXPECT_FALSE(s.IsPart) << "a text flag is on only for exactly 1";
  EXPECT_FALSE(s.IsDelFile);
  EXPECT_EQ(s.PartSize, "abc") << "a text is kept as it is";
  EXPECT_EQ(s.CaptionFont.Charset, 16) << "CharSet and Charset are one key";
  EXPECT_EQ(s.CaptionFont.Size, 12);
}

TEST(ParseIniInteger, Table) {
  struct Case {
    const char *text;
    bool ok;
    int value;
  } cases[] = {{"7", true, 7},     {" 12 ", true, 12},
               {"-3", true, -3},   {"0x1F", true, 31},
               {"0X10", true, 16}, {"", false, 0},
               {"abc", false, 0},  {"1.5", false, 0},
               {"--1", false, 0},  {"99999999999", false, 0},
               {"0x", false, 0}};
  for (const Case &c : cases) {
    bool ok = false;
    const int v = ParseIniInteger(QString::fromLatin1(c.text), &ok);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST_F(SettingsFixture, OptionsPassRoundTripsAndFixesPartSize) {
  PlayerSettings s;
  s.AddSemFile = false;
  s.ClearListWhenExit = true;
  s.MenuBar = false;
  s.RemeberFormPos = true;
  s.VideoDir = "/v/录像/";
  s.PartSize = "12x";
  s.IsDelFile = true;
  s.CaptionFont.Charset = 0;
  EXPECT_TRUE(SaveOptionSettings(ini(), s).Ok());
  const PlayerSettings r = LoadPlayerSettings(ini(), app());
  EXPECT_FALSE(r.AddSemFile);
  EXPECT_TRUE(r.ClearListWhenExit);
  EXPECT_FALSE(r.MenuBar);
  EXPECT_TRUE(r.RemeberFormPos);
  EXPECT_EQ(r.VideoDir, "/v/录像/");
  EXPECT_EQ(r.PartSize, "1024");
  EXPECT_TRUE(r.IsDelFile);
  EXPECT_EQ(r.CaptionFont.Charset, 0);
  EXPECT_EQ(ReadIniValue(ini(), "Font", "CharSet", "?"), "0");
  // The options pass leaves the mode and the position keys alone.
  EXPECT_EQ(ReadIniValue(ini(), "Form", "TopWindowMode", "none"), "none");
  EXPECT_EQ(ReadIniValue(ini(), "MinForm", "ShowMin", "none"), "none");
}

TEST_F(SettingsFixture, FormPosition) {
  PlayerSettings s;
  QRect r;
  bool max = false;
  EXPECT_TRUE(SaveFormPosition(ini(), s, QRect(10, 20, 300, 200), false).Ok());
  EXPECT_FALSE(QFile::exists(ini())) << "remembering off writes nothing";
  s.RemeberFormPos = true;
  EXPECT_TRUE(SaveFormPosition(ini(), s, QRect(10, 20, 300, 200), false).Ok());
  ASSERT_TRUE(ReadFormPosition(ini(), s, r, max));
  EXPECT_EQ(r, QRect(10, 20, 300, 200));
  EXPECT_FALSE(max);
  // Closed maximized: only MaxForm changes, the normal rectangle stays.
  EXPECT_TRUE(SaveFormPosition(ini(), s, QRect(0, 0, 1280, 1024), true).Ok());
  ASSERT_TRUE(ReadFormPosition(ini(), s, r, max));
  EXPECT_EQ(r, QRect(10, 20, 300, 200));
  EXPECT_TRUE(max);
  // A left edge of 0 counts as no stored position.
  EXPECT_TRUE(SaveFormPosition(ini(), s, QRect(0, 20, 300, 200), false).Ok());
  EXPECT_FALSE(ReadFormPosition(ini(), s, r, max));
  s.RemeberFormPos = false;
  EXPECT_TRUE(SaveFormPosition(ini(), s, QRect(5, 5, 5, 5), false).Ok());
  s.RemeberFormPos = true;
  EXPECT_FALSE(ReadFormPosition(ini(), s, r, max));
  // A damaged file's extreme numbers give a rectangle whose edges do not
  // overflow (the sanitizer build checks the arithmetic).
  ASSERT_TRUE(testsupport::WriteFile(ini(),
                                     "[Form]\r\nFormLeft=2147483647\r\nFormTop=-2147483648\r\n"
                                     "FormWidth=2147483647\r\nFormHeight=2147483647\r\n"));
  ASSERT_TRUE(ReadFormPosition(ini(), s, r, max));
  EXPECT_GT(r.width(), 0);
  EXPECT_GT(r.right(), r.left());
  EXPECT_GT(r.bottom(), r.top());
}

} // namespace
