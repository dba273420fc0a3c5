// Skins and the help menu's dialogs on the real X display: the shipped skins
// listed and applied to the whole application, the choice kept across a
// restart, the unskinned look, a skin's pictures found beside it, the
// minimal interface keeping its menu under a skin; the three dialogs with
// their texts, each answered by the test.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>

#include "TFrmAbout.h"
#include "TFrmMain.h"
#include "TestWindow.h"
#include "TMediaGraph.h"
#include "TestSupport.h"
#include "UPublic.h"

namespace {

using testsupport::WaitFor;

// Copies only the files directly inside the folder; subfolders are skipped. QFile::copy does not
// overwrite, so a name already present in the target makes this return false, while an empty
// source folder returns true with nothing copied.
bool CopyFolder(const QString &from, const QString &to) {
  QDir().mkpath(to);
  for (const QFileInfo &fi : QDir(from).entryInfoList(QDir::Files))
    if (!QFile::copy(fi.filePath(), to + "/" + fi.fileName()))
      return false;
  return true;
}

class Skins : public ::testing::Test {
protected:
  void SetUp() override {
    // The environment has to be set before Start() builds a window. The sink discards the sound,
    // but sync=true still paces it by the clock.
    qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
    qputenv("PULSE_SERVER", "unix:/nonexistent/kxplayer-no-server");
    ASSERT_TRUE(CopyFolder(testsupport::BinDir() + "Skins", app.filePath("Skins")));
  }
  // A second call within a test stands for a restart on the same folder. SkinMenu() and Item()
  // search through w at each call, so look items up again afterwards instead of keeping pointers.
  // EXPECT is used because ASSERT needs a void function.
  TFrmMain &Start() {
    win.Start();
    EXPECT_TRUE(WaitFor([&] { return w->isVisible(); }, 5000));
    return *w;
  }
  QMenu *SkinMenu() { return w->findChild<QMenu *>("mnuViewSkin"); }
  // Gives null when no caption matches exactly; the tests use the result unchecked.
  QAction *Item(const QString &caption) {
    for (QAction *a : SkinMenu()->actions())
      if (a->text() == caption)
        return a;
    return nullptr;
  }
  // Collects every checked caption, so comparing with a one-name list also proves that no other
  // item is checked.
  QStringList Checked() {
    QStringList names;
    for (QAction *a : SkinMenu()->actions())
      if (a->isChecked())
        names << a->text();
    return names;
  }
  // Reads the file at each call, so the tests see what was stored and not what the window
  // remembers.
  QString Ini(const char *key) {
    return ReadIniValue(app.filePath("Skins/set.ini"), "Skin", key, "");
  }

  TTestWindow win;
  // These references bind to members of win, which therefore has to be declared before them.
  QTemporaryDir &app = win.app;
  std::unique_ptr<TFrmMain> &w = win.w;
};

TEST_F(Skins, TheShippedSkinsApplyAndSurviveARestart) {
  Start();
  QStringList captions;
  for (QAction *a : SkinMenu()->actions())
    captions << a->text();
  EXPECT_EQ(captions, QStringList({"默认界面", "夜幕", "晨光", "碧海"}));
  // With no choice made yet, not even the default item is checked; it is once it has been picked,
  // as shown further down.
  EXPECT_TRUE(Checked().isEmpty());
  EXPECT_FALSE(w->SkinActive());
  EXPECT_TRUE(qApp->styleSheet().isEmpty());

  // Every shipped skin is a sheet of its own that the application takes.
  QStringList sheets;
  for (const char *name : {"夜幕", "晨光", "碧海"}) {
    Item(name)->trigger();
    EXPECT_EQ(Checked(), QStringList({name}));
    EXPECT_TRUE(w->SkinActive()) << name;
    EXPECT_FALSE(qApp->styleSheet().isEmpty()) << name;
    EXPECT_FALSE(sheets.contains(qApp->styleSheet())) << name << " looks like another skin";
    sheets << qApp->styleSheet();
    EXPECT_EQ(Ini("Name"), name);
  }
  // The loop ended on 碧海, so its sheet's file name is the one stored.
  EXPECT_EQ(Ini("Path"), "ocean.skn");

  // Picks a skin other than the loop's last one, so the restart has to bring back the latest
  // choice.
  Item("夜幕")->trigger();
  const QString night = qApp->styleSheet();
  Start();
  EXPECT_EQ(Checked(), QStringList({"夜幕"}));
  EXPECT_TRUE(w->SkinActive());
  EXPECT_EQ(qApp->styleSheet(), night);

  // The line whose file is not there is the unskinned look.
  Item("默认界面")->trigger();
  EXPECT_EQ(Checked(), QStringList({"默认界面"}));
  EXPECT_FALSE(w->SkinActive());
  EXPECT_TRUE(qApp->styleSheet().isEmpty());
  Start();
  EXPECT_FALSE(w->SkinActive());
  EXPECT_EQ(Checked(), QStringList({"默认界面"}));
}

TEST_F(Skins, PicturesOfASkinAreFoundBesideItAndNowhereElse) {
  // One line holds a caption and a path relative to Skins. The sheet sits in a subfolder to show
  // that its pictures are looked up beside the sheet, not in Skins itself.
  ASSERT_TRUE(testsupport::WriteFile(app.filePath("Skins/skins.dat"), "图案 pics/pattern.skn\r\n"));
  QDir().mkpath(app.filePath("Skins/pics"));
  ASSERT_TRUE(testsupport::WriteFile(app.filePath("Skins/pics/pattern.skn"),
                                     "QMainWindow { background-image: url(tile.png); }\n"
                                     "QStatusBar { background-image: url('" +
                                         app.filePath("x.png").toUtf8() + "'); }\n"));
  QImage tile(8, 8, QImage::Format_RGB32);
  tile.fill(Qt::darkCyan);
  ASSERT_TRUE(tile.save(app.filePath("Skins/pics/tile.png")));
  // This picture really exists, so its absence from the sheet comes from where it lies and not
  // from a missing file.
  ASSERT_TRUE(tile.save(app.filePath("x.png")));
  ASSERT_TRUE(testsupport::WriteFile(app.filePath("Skins/set.ini"),
                                     "[Skin]\r\nName=图案\r\nPath=pics/pattern.skn\r\n"));
  Start();
  EXPECT_TRUE(qApp->styleSheet().contains("url(\"" + app.filePath("Skins/pics/tile.png") + "\")"))
      << qApp->styleSheet().toStdString();
  // A picture outside the skin's folder is never taken, however it is named.
  EXPECT_FALSE(qApp->styleSheet().contains(app.filePath("x.png")));
  // The rule itself stays; only its picture is replaced by none.
  EXPECT_TRUE(qApp->styleSheet().contains("QStatusBar { background-image: none; }"))
      << qApp->styleSheet().toStdString();
}

TEST_F(Skins, TheMinimalInterfaceKeepsMenuAndCaptionUnderASkin) {
  QTemporaryDir media;
  const QString clip = media.filePath("clip.avi");
  ASSERT_TRUE(testsupport::MakeMediaFile(clip, "avi", 4));
  ASSERT_TRUE(testsupport::WriteFile(app.filePath("System.ini"), "[MinForm]\r\nMenuBar=0\r\n"));
  // Stored before Start(), so the skin is already active when the window comes up, without a menu
  // click.
  ASSERT_TRUE(testsupport::WriteFile(app.filePath("Skins/set.ini"),
                                     "[Skin]\r\nName=碧海\r\nPath=ocean.skn\r\n"));
  Start();
  ASSERT_TRUE(w->SkinActive());
  w->AddFileToList(clip, TPlayList::AddAndPlay);
  ASSERT_TRUE(WaitFor([&] { return w->Graph().State() == TMediaGraph::gsPlaying; }, 5000));
  w->Action("actViewMinForm")->trigger();
  EXPECT_TRUE(w->Action("actViewMinForm")->isChecked());
  // The menu bar stays although MenuBar=0 was written above.
  EXPECT_TRUE(w->menuBar()->isVisible());
  EXPECT_FALSE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
  w->Action("actPlayStop")->trigger();
  w->Action("actViewMinForm")->trigger();
}

// Runs the action and, once its dialog is up, hands it to check and closes
// it with its OK button.
template <class Check> bool AnswerDialog(QAction *action, Check check) {
  bool seen = false;
  // Queued before the trigger because a modal dialog blocks trigger() in its own event loop, and
  // that loop is where this timer fires. The captured locals stay alive since trigger() returns
  // only after the dialog closes.
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
    auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    // Set before check runs, so the result tells whether a dialog appeared, not whether its
    // contents were right.
    seen = true;
    check(d);
    auto *ok = d->findChild<QPushButton *>("btnOK");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "确定");
    EXPECT_TRUE(ok->isDefault());
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  action->trigger();
  return seen;
}

TEST_F(Skins, TheHelpMenusDialogs) {
  Start();
  EXPECT_TRUE(AnswerDialog(w->Action("actHelpAboutSoft"), [](QDialog *d) {
    // This test program carries no version note.
    EXPECT_EQ(d->windowTitle(), "关于 版本信息不可用");
    EXPECT_EQ(d->findChild<QLabel *>("lblUse")->text(), "播放 视频 录像 抓图 压缩");
    EXPECT_TRUE(d->findChild<QLabel *>("lblVersion")->text().startsWith("版本信息不可用 V"));
    EXPECT_TRUE(d->findChild<QLabel *>("lblCopyRight")->text().startsWith("版本信息不可用"));
    EXPECT_EQ(d->findChild<QLabel *>("lblUrl")->toolTip(), "Orvant");
    EXPECT_FALSE(d->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(d->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes leave no room to resize.
    EXPECT_EQ(d->minimumSize(), d->maximumSize()) << "a fixed border";
  }));
  EXPECT_TRUE(AnswerDialog(w->Action("actHelpAboutMe"), [](QDialog *d) {
    EXPECT_EQ(d->windowTitle(), "关于我们");
    EXPECT_EQ(d->findChild<QLabel *>("lblService")->text(), "\u3000\u3000网站开发 软件定制");
    EXPECT_EQ(d->findChild<QLabel *>("lblURL")->toolTip(), "Orvant");
    EXPECT_EQ(d->palette().color(QPalette::Window), QColor(Qt::white));
  }));
  EXPECT_TRUE(AnswerDialog(w->Action("actHelpQuickHelp"), [](QDialog *d) {
    EXPECT_EQ(d->windowTitle(), "快速入门");
    EXPECT_EQ(d->size(), QSize(581, 379));
    const QStringList lines = d->findChild<QLabel *>("lblText")->text().split('\n');
    // Guards the indexing below. A failure leaves only this lambda, so AnswerDialog still goes on
    // to press OK.
    ASSERT_EQ(lines.size(), 22);
    EXPECT_EQ(lines.first(), "软件功能:");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[13], "");
    EXPECT_EQ(lines.last(), "\"文件\"->\"高级设置\"可以设置音频、视频的一些属性.");
  }));
}

} // namespace
