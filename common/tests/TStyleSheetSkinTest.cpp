// The style-sheet skin on real widgets and skin files: the whole application
// (the player) or one window (Camora), switched on, off and away, and the
// skin's pictures named beside it.
#include "TStyleSheetSkin.h"
#include "TNewSkin.h"
#include "TestSupport.h"
#include "UPublic.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The application's style sheet is shared by the whole test process, so TearDown clears it;
// otherwise a failed test would pass its look on to the next.
struct StyleSheetSkin : ::testing::Test {
  QTemporaryDir dir;
  QString Write(const QString &name, const QByteArray &text) {
    const QString file = dir.filePath(name);
    // EXPECT and not ASSERT, because a fatal check can only stand in a function that returns void.
    EXPECT_TRUE(testsupport::WriteFile(file, text));
    return file;
  }
  void TearDown() override { qApp->setStyleSheet({}); }
};

TEST_F(StyleSheetSkin, TheApplicationIsSkinnedWhileOn) {
  const QString blue = Write("blue.skn", "QWidget { color: blue; }");
  {
    TStyleSheetSkin skin;
    EXPECT_FALSE(skin.Active());
    skin.SetSkinFile(blue);
    skin.SetActive(true);
    EXPECT_TRUE(skin.Active());
    EXPECT_EQ(qApp->styleSheet(), "QWidget { color: blue; }");
    skin.SetActive(false);
    EXPECT_FALSE(skin.Active());
    EXPECT_EQ(qApp->styleSheet(), "");

    // A file that cannot be read leaves the unskinned look.
    skin.SetSkinFile(dir.filePath("gone.skn"));
    skin.SetActive(true);
    // SetActive reports nothing, so a caller learns from Active whether the file could be read.
    EXPECT_FALSE(skin.Active());
    EXPECT_EQ(qApp->styleSheet(), "");
    skin.SetSkinFile(blue);
    // Left on deliberately: the end of this block destroys the component while its skin is
    // applied, and that alone has to clear the application.
    skin.SetActive(true);
  }
  // Gone with its owner.
  EXPECT_EQ(qApp->styleSheet(), "");
}

TEST_F(StyleSheetSkin, OneWindowIsSkinnedAndNothingElse) {
  const QString green = Write("green.skn", "QPushButton { color: green; }");
  QWidget window, other;
  // The window owns the button. Its own sheet stays empty below because Qt passes a parent's style
  // down without copying the text.
  auto *button = new QPushButton("x", &window);
  {
    TStyleSheetSkin skin(&window);
    skin.SetSkinFile(green);
    skin.SetActive(true);
    EXPECT_TRUE(skin.Active());
    EXPECT_EQ(window.styleSheet(), "QPushButton { color: green; }");
    EXPECT_EQ(qApp->styleSheet(), "");
    EXPECT_EQ(other.styleSheet(), "");
    EXPECT_EQ(button->styleSheet(), "");
  }
  // The window keeps its look for as long as it lives.
  EXPECT_EQ(window.styleSheet(), "QPushButton { color: green; }");

  // The component may outlive the window it skinned.
  auto gone = std::make_unique<QWidget>();
  // Once the window is gone the component must do nothing. If it took the lost window for "no
  // window given", it would skin the whole application instead, which the last check would catch.
  TStyleSheetSkin late(gone.get());
  gone.reset();
  late.SetSkinFile(green);
  late.SetActive(true);
  EXPECT_EQ(qApp->styleSheet(), "");
}

TEST_F(StyleSheetSkin, CamoraAppliesThePlayersChoiceToItsWindow) {
  QDir().mkpath(dir.filePath("Skins"));
  EXPECT_TRUE(WriteIniValue(dir.filePath("Skins/set.ini"), "Skin", "Path", "green.skn").Ok());
  QWidget window;
  // The component is bound to the window, and TNewSkin to the component, so they are made in this
  // order.
  TStyleSheetSkin component(&window);
  TNewSkin skin(component);
  skin.SetSkinPath(dir.filePath("Skins"));
  // The recorded file is missing: the built-in look stays.
  EXPECT_TRUE(skin.LoadSavedSkinFile());
  // The result above was true although nothing changed: it says that a recorded path was handed
  // over, not that the skin was applied.
  EXPECT_EQ(window.styleSheet(), "");
  Write("Skins/green.skn", "QPushButton { color: green; }");
  // The same call again picks up the file that has appeared since, so no new component is needed.
  EXPECT_TRUE(skin.LoadSavedSkinFile());
  EXPECT_EQ(window.styleSheet(), "QPushButton { color: green; }");
  EXPECT_EQ(qApp->styleSheet(), "");
}

TEST_F(StyleSheetSkin, PicturesAreNamedBesideTheSkinAndStayInItsFolder) {
  // The skin's folder inside another, which holds a picture of its own.
  QTemporaryDir outer;
  const QString s = outer.filePath("s");
  ASSERT_TRUE(QDir().mkpath(s + "/pics"));
  QImage picture(4, 4, QImage::Format_RGB32);
  picture.fill(Qt::red);
  for (const QString &name : {s + "/back.png", s + "/pics/a b.png", outer.filePath("up.png")})
    ASSERT_TRUE(picture.save(name, "PNG"));
  // The ending says PNG but the content does not, which shows that a picture is judged by its
  // bytes.
  ASSERT_TRUE(testsupport::WriteFile(s + "/text.png", "not a picture"));
  ASSERT_TRUE(QFile::link(outer.filePath("up.png"), s + "/link.png"));
  ASSERT_TRUE(QFile::link(outer.path(), s + "/out"));
  // A picture that may be used comes out as a quoted absolute path, whatever quotes or blanks
  // stood around it. Everything else becomes "none": a path that climbs out, an absolute one, a
  // link that leads out, a "file:" address, a missing file or one that is no picture. A Qt
  // resource (":/") is only quoted. Each url is replaced by itself, so one refused picture leaves
  // the rest of the sheet intact.
  const struct {
    QString sheet, resolved;
  } cases[] = {
      {"QWidget { background: url(back.png); }",
       "QWidget { background: url(\"" + s + "/back.png\"); }"},
      {"a { image: url( 'pics/a b.png' ) }", "a { image: url(\"" + s + "/pics/a b.png\") }"},
      {"a { image: url(\"../up.png\") }", "a { image: none }"},
      {"a { image: url(pics/../../up.png) }", "a { image: none }"},
      {"a { image: url(/etc/shadow) }", "a { image: none }"},
      {"a { image: url(" + outer.filePath("up.png") + ") }", "a { image: none }"},
      {"a { image: url(link.png) }", "a { image: none }"},
      {"a { image: url(out/up.png) }", "a { image: none }"},
      {"a { image: url(file:///x.png) }", "a { image: none }"},
      {"a { image: url(missing.png) }", "a { image: none }"},
      {"a { image: url(text.png) }", "a { image: none }"},
      {"a { image: url(:/res/x.png) }", "a { image: url(\":/res/x.png\") }"},
      {"a { color: red; } b { image: url(back.png) } c { image: url(/x.png) }",
       "a { color: red; } b { image: url(\"" + s + "/back.png\") } c { image: none }"},
      {"no pictures", "no pictures"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(TStyleSheetSkin::ResolveUrls(c.sheet, s), c.resolved) << c.sheet.toStdString();

  // Applied from the file, against the skin's own folder.
  ASSERT_TRUE(picture.save(dir.filePath("night.png"), "PNG"));
  // Only the skin file's path is given, so the folder for "night.png" has to come from it; that
  // folder is "dir" here, not "s".
  const QString file = Write("night.skn", "QWidget { background: url(night.png); }");
  TStyleSheetSkin skin;
  skin.SetSkinFile(file);
  skin.SetActive(true);
  EXPECT_EQ(qApp->styleSheet(),
            QStringLiteral("QWidget { background: url(\"%1\"); }").arg(dir.filePath("night.png")));
}

} // namespace
