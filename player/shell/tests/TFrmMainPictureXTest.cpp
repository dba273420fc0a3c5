// The picture's shape and turn in the real main window on the X display:
// each command from its menu item and its key, read from the frames the
// video window shows (a file of four coloured quadrants); kept in full
// screen, where the keys work too; a snapshot saves the turned picture; the
// next file comes as it is.
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "TFrmMain.h"
#include "TFrmMinControlBar.h"
#include "TMediaGraph.h"
#include "TVideoWindow.h"
#include "TestSupport.h"
#include "TestWindow.h"

namespace {

using testsupport::QuadrantColours;
using testsupport::WaitFor;

constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// What the picture should be: its width to height (0: the whole window) and
// its quadrants' colours.
struct TLook {
  double ratio;
  const char *colours;
};

class PictureX : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
    qputenv("PULSE_SERVER", "unix:/nonexistent/kxplayer-no-server");
    media = new QTemporaryDir;
    // 3:2 on screen from square storage; the second an ordinary 4:3.
    wide = media->filePath("宽.mkv");
    plain = media->filePath("plain.avi");
    made = testsupport::MakeQuadrantFile(wide, {240, 240}, "3/2") &&
           testsupport::MakeQuadrantFile(plain, {320, 240});
  }
  static void TearDownTestSuite() { delete media; }
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb")
      GTEST_SKIP() << "needs the X display";
    ASSERT_TRUE(made) << "the test media could not be made";
    ASSERT_TRUE(testsupport::WriteFile(t.app.path() + "/System.ini",
                                       "[Capture]\nCapDir=" + shots.path().toUtf8() + "\n"));
    w = &t.Start();
    ASSERT_TRUE(WaitFor([&] { return w->windowHandle() && w->windowHandle()->isExposed(); }));
    video = w->findChild<TVideoWindow *>("VideoWindow");
    ASSERT_NE(video, nullptr);
  }

  QAction *Act(const char *name) {
    QAction *a = w->Action(QString::fromLatin1(name));
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  QMenu *Menu(const char *name) { return w->findChild<QMenu *>(QString::fromLatin1(name)); }
  static QStringList Captions(const QList<QAction *> &actions) {
    QStringList texts;
    for (QAction *a : actions)
      if (a->isVisible())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
  }
  void Click(const char *menu, const char *caption) {
    for (QAction *a : Menu(menu)->actions())
      if (a->text() == QString::fromUtf8(caption)) {
        a->trigger();
        return;
      }
    ADD_FAILURE() << "no item " << caption << " in " << menu;
  }
  void Play(const QString &file) {
    w->AddFileToList(file, TPlayList::AddAndPlay);
    ASSERT_TRUE(WaitFor(
        [&] { return w->CurrentFile() == file && w->Graph().State() == TMediaGraph::gsPlaying; },
        10000));
  }
  // Whether the video window shows that look (waited for).
  ::testing::AssertionResult Shows(const TLook &look) {
    auto matches = [&] {
      const QImage f = video->GrabFrame();
      if (f.isNull() || QuadrantColours(f) != QString::fromLatin1(look.colours))
        return false;
      if (look.ratio == 0)
        return f.size() == video->ShownSize();
      return qAbs(double(f.width()) / f.height() - look.ratio) < 0.02 &&
             (f.width() == video->ShownSize().width() || f.height() == video->ShownSize().height());
    };
    if (WaitFor(matches, 5000))
      return ::testing::AssertionSuccess();
    const QImage f = video->GrabFrame();
    return ::testing::AssertionFailure()
           << "shown " << f.width() << "x" << f.height() << " " << QuadrantColours(f).toStdString()
           << " in " << video->ShownSize().width() << "x" << video->ShownSize().height()
           << ", wanted " << look.ratio << " " << look.colours;
  }

  TTestWindow t;
  QTemporaryDir shots;
  TFrmMain *w = nullptr;
  TVideoWindow *video = nullptr;
  static inline QTemporaryDir *media = nullptr;
  static inline QString wide, plain;
  static inline bool made = false;
};

TEST_F(PictureX, CommandsFromItemsAndKeys) {
  // 【播放】 ends with the two menus; the video's context menu has them too.
  const QStringList play = Captions(Menu("mnuPlay")->actions());
  EXPECT_EQ(play.mid(play.size() - 3), (QStringList{"-", "画面比例", "画面旋转"}));
  EXPECT_EQ(Captions(Menu("mnuPlayAspect")->actions()),
            (QStringList{"原始", "4:3", "16:9", "铺满", "-", "切换画面比例"}));
  EXPECT_EQ(Captions(Menu("mnuPlayRotate")->actions()),
            (QStringList{"向右旋转90°", "向左旋转90°", "恢复原方向"}));
  const QList<QAction *> popup = Menu("PopupMenuVideo")->actions();
  EXPECT_TRUE(popup.contains(Menu("mnuPlayAspect")->menuAction()));
  EXPECT_TRUE(popup.contains(Menu("mnuPlayRotate")->menuAction()));
  const struct {
    const char *name, *key;
  } keys[] = {{"actPlayAspectNext", "Ctrl+Shift+P"},
              {"actPlayRotateRight", "Ctrl+Shift+R"},
              {"actPlayRotateLeft", "Ctrl+Shift+L"},
              {"actPlayRotateReset", ""}};
  for (const auto &k : keys) {
    EXPECT_EQ(Act(k.name)->shortcut().toString(), QString::fromLatin1(k.key)) << k.name;
    EXPECT_EQ(Act(k.name)->property("Category").toString(), "actPlay") << k.name;
  }
  EXPECT_TRUE(Act("actPlayAspectOwn")->isChecked());

  Play(wide);
  ASSERT_TRUE(Shows({1.5, "RGBW"})) << "its own aspect, pixel aspect honoured";
  // Each step from its item (a menu and a caption) or its key (from the main
  // window), and the look it leaves.
  const struct {
    const char *menu, *caption;
    int key;
    TLook look;
    const char *checked;
  } steps[] = {
      {"mnuPlayAspect", "4:3", 0, {4.0 / 3, "RGBW"}, "actPlayAspect4x3"},
      {"mnuPlayAspect", "16:9", 0, {16.0 / 9, "RGBW"}, "actPlayAspect16x9"},
      {"mnuPlayAspect", "铺满", 0, {0, "RGBW"}, "actPlayAspectFill"},
      {"mnuPlayAspect", "原始", 0, {1.5, "RGBW"}, "actPlayAspectOwn"},
      {nullptr, nullptr, Qt::Key_P, {4.0 / 3, "RGBW"}, "actPlayAspect4x3"},
      {"mnuPlayAspect", "切换画面比例", 0, {16.0 / 9, "RGBW"}, "actPlayAspect16x9"},
      {nullptr, nullptr, Qt::Key_P, {0, "RGBW"}, "actPlayAspectFill"},
      {nullptr, nullptr, Qt::Key_P, {1.5, "RGBW"}, "actPlayAspectOwn"},
      {"mnuPlayRotate", "向右旋转90°", 0, {2.0 / 3, "BRWG"}, nullptr},
      {nullptr, nullptr, Qt::Key_R, {1.5, "WBGR"}, nullptr},
      {nullptr, nullptr, Qt::Key_L, {2.0 / 3, "BRWG"}, nullptr},
      {"mnuPlayRotate", "向左旋转90°", 0, {1.5, "RGBW"}, nullptr},
      {"mnuPlayRotate", "向左旋转90°", 0, {2.0 / 3, "GWRB"}, nullptr},
      {"mnuPlayAspect", "4:3", 0, {4.0 / 3, "GWRB"}, "actPlayAspect4x3"}, // the turned shape
      {"mnuPlayRotate", "恢复原方向", 0, {4.0 / 3, "RGBW"}, "actPlayAspect4x3"},
      {"mnuPlayAspect", "原始", 0, {1.5, "RGBW"}, "actPlayAspectOwn"},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.menu ? s.caption : QKeySequence(kCtrlShift | s.key).toString().toStdString());
    if (s.menu)
      Click(s.menu, s.caption);
    else
      QTest::keyClick(w, Qt::Key(s.key), kCtrlShift);
    EXPECT_TRUE(Shows(s.look));
    if (s.checked) {
      EXPECT_TRUE(Act(s.checked)->isChecked());
    }
    EXPECT_EQ(w->Graph().State(), TMediaGraph::gsPlaying);
  }
}

// Full screen keeps the shape and the turn, and its keys (on the full-screen
// window and the mini bar) change them there; a snapshot holds the turned
// picture; leaving keeps them; the next file comes as it is.
TEST_F(PictureX, KeptInFullScreenSnapshotsAndTheNextFile) {
  Play(wide);
  w->AddFileToList(plain, TPlayList::AddOnly);
  Click("mnuPlayRotate", "向右旋转90°");
  Click("mnuPlayAspect", "16:9");
  ASSERT_TRUE(Shows({16.0 / 9, "BRWG"}));

  QTest::keyClick(w, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(w->IsFullScreen());
  QWidget *fs = w->FullScreenWindow();
  ASSERT_TRUE(WaitFor([&] { return fs->isVisible() && video->window() == fs; }, 5000));
  ASSERT_TRUE(WaitFor([&] { return video->ShownSize() == fs->size() * fs->devicePixelRatioF(); }));
  EXPECT_TRUE(Shows({16.0 / 9, "BRWG"})) << "kept in full screen";
  QTest::keyClick(fs, Qt::Key_R, kCtrlShift);
  EXPECT_TRUE(Shows({16.0 / 9, "WBGR"})) << "a key on the full-screen window";
  QTest::keyClick(w->MiniBar(), Qt::Key_P, kCtrlShift);
  EXPECT_TRUE(Shows({0, "WBGR"})) << "a key on the mini bar";
  QTest::keyClick(fs, Qt::Key_L, kCtrlShift);
  QTest::keyClick(fs, Qt::Key_P, kCtrlShift);
  ASSERT_TRUE(Shows({2.0 / 3, "BRWG"}));

  // The snapshot is the window's picture as shown: turned, with its bars.
  Act("actPlayCapturePic")->trigger();
  const QString bmp = w->SnapshotFile();
  ASSERT_FALSE(bmp.isEmpty());
  const QImage shot(bmp.chopped(4) + ".jpg");
  ASSERT_FALSE(shot.isNull()) << bmp.toStdString();
  const QRect picture = TVideoWindow::LetterBoxRect(video->GrabFrame().size(), shot.rect());
  EXPECT_EQ(QuadrantColours(shot, picture.adjusted(8, 8, -8, -8)), "BRWG");
  EXPECT_EQ(QuadrantColours(shot), "KKKK") << "the bars beside the upright picture";

  QTest::keyClick(fs, Qt::Key_Escape);
  ASSERT_TRUE(WaitFor([&] { return !w->IsFullScreen() && video->window() == w; }, 5000));
  EXPECT_TRUE(Shows({2.0 / 3, "BRWG"})) << "kept after full screen";

  Act("actPLNext")->trigger();
  ASSERT_TRUE(WaitFor([&] { return w->CurrentFile() == plain; }, 10000));
  EXPECT_TRUE(Shows({4.0 / 3, "RGBW"})) << "the next file as it comes";
  EXPECT_TRUE(Act("actPlayAspectOwn")->isChecked());
  QTest::keyClick(w, Qt::Key_R, kCtrlShift);
  EXPECT_TRUE(Shows({3.0 / 4, "BRWG"})) << "and turns on its own";
}

} // namespace
