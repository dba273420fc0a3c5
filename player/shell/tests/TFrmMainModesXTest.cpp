// The window modes on the real X display with a window manager: full screen
// with the mini bar docked, hidden and shown at the bottom edge; stacking
// read from the root window; stay-on-top in place (xprop); the minimal
// interface; desktop play; a stored place off the screen.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUuid>
#include <QWheelEvent>
#include <csignal>
#include <gtest/gtest.h>

#include "PlayListFile.h"
#include "TFrmMain.h"
#include "TFrmMinControlBar.h"
#include "TKxHideFormHost.h"
#include "TMediaGraph.h"
#include "TMprisService.h"
#include "TTrackBar.h"
#include "TVideoWindow.h"
#include "TestSupport.h"
#include "TestWindow.h"
#include "UPublic.h"
#include "XTools.h"

namespace {

using testsupport::WaitFor;

// An 8-second clip with a picture and a 2-second song without one, since the window modes treat
// the two differently. The files live as long as the object, whose QTemporaryDir removes them; ok
// stays false if either could not be made.
struct Media {
  QTemporaryDir dir;
  QString video, song;
  bool ok = false;
  Media() {
    video = dir.filePath("clip.avi");
    song = dir.filePath("song.mp3");
    ok = testsupport::MakeMediaFile(video, "avi", 8, 320, 240) &&
         testsupport::MakeMediaFile(song, "mp3", 2);
  }
};

Media &media() {
  // Built at the first call. SetUp calls it after the platform check, so a run without the X
  // display makes no media.
  static Media m;
  return m;
}

// SetUp opens no window, unlike many fixtures: a test first writes System.ini into app if it needs
// stored settings, then calls Start, then Play. The checks that depend on the window manager poll
// with WaitFor, because it answers in its own time.
class ModesX : public ::testing::Test {
protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb")
      GTEST_SKIP() << "needs the X display";
    qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
    qputenv("PULSE_SERVER", "unix:/nonexistent/kxplayer-no-server");
    ASSERT_TRUE(media().ok);
  }
  TFrmMain &Start() {
    win.Start();
    // Pointer moves and questions to the X server need a window that is really on the screen, so
    // this waits for exposure and not just for the visible flag.
    EXPECT_TRUE(WaitFor([&] { return w->isVisible() && w->windowHandle()->isExposed(); }, 5000));
    return *w;
  }
  QAction *Act(const char *name) { return w->Action(QString::fromLatin1(name)); }
  void Play(const QString &file) {
    w->AddFileToList(file, TPlayList::AddAndPlay);
    ASSERT_TRUE(WaitFor(
        [&] {
          // For anything but an .mp3, playing is not enough: the picture size must be known too,
          // because full screen is refused without a picture. The size itself is not used.
          int vw = 0, vh = 0;
          return w->Graph().State() == TMediaGraph::gsPlaying &&
                 (file.endsWith(".mp3") || w->Graph().NativeVideoSize(vw, vh));
        },
        5000));
  }

  // Must stay ahead of app and w, which are references into it and are bound in the order of
  // declaration.
  TTestWindow win;
  QTemporaryDir &app = win.app;
  std::unique_ptr<TFrmMain> &w = win.w;
};

TEST_F(ModesX, FullScreenWithTheMiniBar) {
  Start();
  // Refused without a picture: the mark stays clear.
  Act("actViewFullScreen")->trigger();
  EXPECT_FALSE(Act("actViewFullScreen")->isChecked());
  EXPECT_FALSE(w->IsFullScreen());
  Play(media().song);
  Act("actViewFullScreen")->trigger();
  EXPECT_FALSE(Act("actViewFullScreen")->isChecked()) << "sound only";
  Play(media().video);

  // Keeps the pointer far from the bottom edge, so it does not hold the mini bar open when full
  // screen begins.
  PointerTo(20, 20);
  QTest::keyClick(w.get(), Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(w->IsFullScreen());
  EXPECT_TRUE(Act("actViewFullScreen")->isChecked());
  QWidget *fs = w->FullScreenWindow();
  TFrmMinControlBar *bar = w->MiniBar();
  // The geometry of the whole screen, not the available part, so the window must cover desktop
  // panels too.
  const QRect screen = fs->screen()->geometry();
  EXPECT_TRUE(WaitFor([&] { return fs->isVisible() && fs->geometry() == screen; }, 5000))
      << fs->geometry().width() << "x" << fs->geometry().height();
  EXPECT_FALSE(w->isVisible()) << "the main window is hidden";
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->width(), screen.width());
  EXPECT_TRUE(bar->TrackBar->isVisible()) << "a file: the position bar shows";
  EXPECT_EQ(bar->findChild<QToolButton *>("tbFullScreen")->text(), "全屏");
  EXPECT_EQ(bar->findChild<QToolButton *>("tbPlay")->text(), "播放");

  // The bar stacks above the full-screen video, also when the video has the focus.
  fs->activateWindow();
  EXPECT_TRUE(WaitFor(
      [&] {
        // The list runs from the bottom up, so a greater index means higher. indexOf gives -1 for
        // a window not listed; without the second condition, a missing full-screen window would
        // count as lying below the bar.
        const QList<WId> order = Stacking();
        return order.indexOf(bar->winId()) > order.indexOf(fs->winId()) &&
               order.indexOf(fs->winId()) >= 0;
      },
      5000));

  // Hidden down to one line at the bottom edge while the pointer is away
  // from it and outside FormRect (256, 705, 1028, 768).
  const QRect shown(screen.left(), screen.bottom() + 1 - bar->height(), screen.width(),
                    bar->height());
  // The hidden bar does not move or shrink: its frame stays the same, and a mask leaves just its
  // last row, which still catches the pointer.
  auto atEdge = [&] {
    return bar->frameGeometry() == shown && bar->EdgeOnly() &&
           bar->mask() == QRegion(0, bar->height() - 1, screen.width(), 1);
  };
  auto whole = [&] { return bar->frameGeometry() == shown && !bar->EdgeOnly(); };
  EXPECT_TRUE(WaitFor(atEdge, 5000)) << bar->frameGeometry().top();
  // Touching the line shows the whole bar; leaving it hides it again.
  PointerTo(100, screen.bottom());
  EXPECT_TRUE(WaitFor(whole, 5000)) << bar->frameGeometry().top();
  PointerTo(100, 300);
  EXPECT_TRUE(WaitFor(atEdge, 5000));
  // Leaving into FormRect keeps it shown.
  PointerTo(100, screen.bottom());
  ASSERT_TRUE(WaitFor(whole, 5000));
  // This point lies inside FormRect, as 600 is between 256 and 1028 and 730 between 705 and 768.
  PointerTo(600, 730);
  // A fixed wait, since the check is that nothing happens and there is no change to poll for.
  QTest::qWait(300);
  EXPECT_TRUE(whole());
  // Only a leave hides it: passing into and out of the bar again does.
  PointerTo(100, screen.bottom() - 5);
  PointerTo(100, 300);
  EXPECT_TRUE(WaitFor(atEdge, 5000));

  // Keys in the bar reach the key map: Space pauses, Space plays.
  QTest::keyClick(bar, Qt::Key_Space);
  EXPECT_EQ(w->Graph().State(), TMediaGraph::gsPaused);
  QTest::keyClick(bar, Qt::Key_Space);
  EXPECT_EQ(w->Graph().State(), TMediaGraph::gsPlaying);
  // The bar's volume moves the main one and the other way round.
  bar->tbVolume->setValue(128);
  EXPECT_EQ(w->findChild<TTrackBar *>("tbVolume")->value(), 128);
  w->findChild<TTrackBar *>("tbVolume")->setValue(60);
  EXPECT_EQ(bar->tbVolume->value(), 60);
  // The wheel over the bar turns the volume.
  QWheelEvent wheel(QPointF(50, 10), bar->mapToGlobal(QPointF(50, 10)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(bar, &wheel);
  // Asks just for a rise from 60, leaving the size of the step open, and then for both sliders to
  // agree.
  EXPECT_GT(w->findChild<TTrackBar *>("tbVolume")->value(), 60);
  EXPECT_EQ(bar->tbVolume->value(), w->findChild<TTrackBar *>("tbVolume")->value());

  // Esc returns to the window.
  QTest::keyClick(fs, Qt::Key_Escape);
  EXPECT_FALSE(w->IsFullScreen());
  EXPECT_FALSE(Act("actViewFullScreen")->isChecked());
  EXPECT_TRUE(
      WaitFor([&] { return w->isVisible() && !fs->isVisible() && !bar->isVisible(); }, 5000));
  auto *video = w->findChild<TVideoWindow *>("VideoWindow");
  ASSERT_NE(video, nullptr) << "the video is back in its panel";
  // Esc in the window changes nothing.
  QTest::keyClick(w.get(), Qt::Key_Escape);
  EXPECT_FALSE(Act("actViewFullScreen")->isChecked());

  // A double-click on the video enters; stop leaves.
  QTest::mouseDClick(video, Qt::LeftButton);
  EXPECT_TRUE(w->IsFullScreen());
  Act("actPlayStop")->trigger();
  EXPECT_FALSE(w->IsFullScreen());
  EXPECT_FALSE(Act("actViewFullScreen")->isChecked());
  EXPECT_TRUE(WaitFor([&] { return w->isVisible(); }, 5000));
}

// "上一个" and "下一个" in full screen (PageUp, PageDown, the mini bar's
// buttons) stay in full screen; the main window never comes back on the way.
TEST_F(ModesX, PreviousAndNextKeepFullScreen) {
  const QString second = media().dir.filePath("clip2.avi");
  // The clip goes into the shared media directory, so a repeated run in the same process finds it
  // and does not make it again.
  ASSERT_TRUE(QFile::exists(second) || testsupport::MakeMediaFile(second, "avi", 8, 320, 240));
  ASSERT_TRUE(testsupport::WriteFile(app.filePath("System.ini"), "[PlayList]\r\nAddSemFile=0\r\n"));
  Start();
  w->AddFilesToList({media().video, second}, TPlayList::AddAndPlay);
  ASSERT_TRUE(WaitFor([&] { return w->Graph().State() == TMediaGraph::gsPlaying; }, 5000));
  // The steps below rely on a list of exactly these two files, in this order.
  ASSERT_EQ(w->PlayList().Count(), 2);
  ASSERT_EQ(w->CurrentFile(), media().video);
  Act("actViewFullScreen")->trigger();
  ASSERT_TRUE(w->IsFullScreen());
  // Once set, this is not cleared again, so a short drop out of full screen is caught even if the
  // mode is back by the time of the checks.
  bool left = false;
  QObject scope; // the watch ends with this test's body, before the window closes
  QObject::connect(Act("actViewFullScreen"), &QAction::toggled, &scope,
                   [&](bool on) { left = left || !on; });
  // Runs one step, waits until the wanted file plays, and then checks that the mode held. The four
  // calls go forward and back by key, then forward and back by button, so each starts from the
  // file the one before ended on.
  auto stepTo = [&](const QString &file, const std::function<void()> &step) {
    step();
    EXPECT_TRUE(WaitFor(
        [&] { return w->CurrentFile() == file && w->Graph().State() == TMediaGraph::gsPlaying; },
        5000));
    QTest::qWait(1500); // where the window used to come back
    EXPECT_TRUE(w->IsFullScreen()) << file.toStdString();
    EXPECT_FALSE(left);
    EXPECT_FALSE(w->isVisible());
  };
  QWidget *fs = w->FullScreenWindow();
  stepTo(second, [&] { QTest::keyClick(fs, Qt::Key_PageDown); });
  stepTo(media().video, [&] { QTest::keyClick(fs, Qt::Key_PageUp); });
  auto *next = w->MiniBar()->findChild<QToolButton *>("RzToolButton13");
  auto *prev = w->MiniBar()->findChild<QToolButton *>("RzToolButton12");
  ASSERT_TRUE(next && prev);
  stepTo(second, [&] { next->click(); });
  stepTo(media().video, [&] { prev->click(); });
}

TEST_F(ModesX, StayOnTopInPlace) {
  Start();
  auto *top = w->findChild<QMenu *>("N27");
  // The frame differs from the inner geometry once the window manager has added its decoration.
  // Measured earlier, the frame would change by itself and spoil the comparison at the end.
  ASSERT_TRUE(WaitFor([&] { return w->frameGeometry() != w->geometry(); }, 3000));
  // Changing window flags through Qt can create a new native window with another id, so an
  // unchanged id shows that the state was set on the existing one.
  const WId id = w->winId();
  const QRect frame = w->frameGeometry();
  top->actions().at(1)->trigger(); // always
  EXPECT_TRUE(WaitFor([&] { return NetWmState(id).contains("_NET_WM_STATE_ABOVE"); }, 5000));
  top->actions().at(2)->trigger(); // while playing
  EXPECT_TRUE(WaitFor([&] { return !NetWmState(id).contains("_NET_WM_STATE_ABOVE"); }, 5000));
  Play(media().video);
  EXPECT_TRUE(WaitFor([&] { return NetWmState(id).contains("_NET_WM_STATE_ABOVE"); }, 5000));
  // In the "while playing" mode the state follows playback: pause drops it, play brings it back
  // and stop drops it again.
  Act("actPlayPause")->trigger();
  EXPECT_TRUE(WaitFor([&] { return !NetWmState(id).contains("_NET_WM_STATE_ABOVE"); }, 5000));
  Act("actPlayPlay")->trigger();
  EXPECT_TRUE(WaitFor([&] { return NetWmState(id).contains("_NET_WM_STATE_ABOVE"); }, 5000));
  Act("actPlayStop")->trigger();
  EXPECT_TRUE(WaitFor([&] { return !NetWmState(id).contains("_NET_WM_STATE_ABOVE"); }, 5000));
  EXPECT_EQ(w->winId(), id) << "never re-created";
  EXPECT_EQ(w->frameGeometry(), frame) << "place and size kept";
}

TEST_F(ModesX, StartsAlwaysOnTopWithItsTitleBarOnTheScreen) {
  // The stored corner (5000, -300) lies off the screen with the title bar out of reach, while the
  // size of 700 × 520 is usable. The file is written before Start because the place is applied at
  // the start.
  ASSERT_TRUE(testsupport::WriteFile(app.filePath("System.ini"),
                                     "[Form]\r\nTopWindowMode=2\r\nRemeberFormPos=1\r\n"
                                     "FormLeft=5000\r\nFormTop=-300\r\nFormWidth=700\r\n"
                                     "FormHeight=520\r\n"));
  Start();
  const WId id = w->winId();
  // Nothing plays here, so the state must come from the stored mode alone. The stored value 2 is
  // not the menu index, where "always" is the entry at 1.
  EXPECT_TRUE(WaitFor([&] { return NetWmState(id).contains("_NET_WM_STATE_ABOVE"); }, 5000));
  const QRect avail = w->screen()->availableGeometry();
  EXPECT_TRUE(WaitFor([&] { return avail.contains(w->frameGeometry().topLeft()); }, 3000))
      << w->frameGeometry().x() << "," << w->frameGeometry().y();
  EXPECT_EQ(w->size(), QSize(700, 520)) << "the stored size fits and is kept";
  // Beyond the corner, the right edge must be on the screen too, so the window is brought in by
  // its full width.
  EXPECT_LE(w->geometry().right(), avail.right());
}

TEST_F(ModesX, MinimalInterface) {
  ASSERT_TRUE(testsupport::WriteFile(app.filePath("System.ini"), "[MinForm]\r\nMenuBar=0\r\n"));
  Start();
  Act("actViewMinForm")->trigger();
  EXPECT_FALSE(Act("actViewMinForm")->isChecked()) << "nothing plays";
  Play(media().video);
  // The playlist panel keeps its width through both changes of the frame.
  Act("actPlayPL")->trigger();
  QWidget *panel = w->findChild<QWidget *>("SizePanelPlayList");
  // Waits until the panel has really opened, so the width noted next is not one from the middle of
  // the layout.
  ASSERT_TRUE(WaitFor([&] { return panel->isVisible() && panel->width() > 150; }, 3000));
  const int panelWidth = panel->width();
  Act("actViewMinForm")->trigger();
  EXPECT_TRUE(Act("actViewMinForm")->isChecked());
  // Qt hides a widget when its window flags change, so the window has to be shown again after it
  // loses its frame.
  EXPECT_TRUE(WaitFor([&] { return w->isVisible(); }, 3000));
  // Gives the layout time to settle in the new frame; an early look could find the old width and
  // miss a later change.
  QTest::qWait(300);
  EXPECT_EQ(panel->width(), panelWidth);
  EXPECT_FALSE(w->menuBar()->isVisible());
  EXPECT_FALSE(w->findChild<QToolBar *>("tbControl")->isVisible());
  EXPECT_FALSE(w->findChild<TTrackBar *>("TrackBar")->isVisible());
  EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(w->findChild<QLabel *>("lblInfoFileName")->isVisible());
  // The choice is in the settings file while the window is still open, so it does not depend on an
  // orderly close.
  EXPECT_EQ(ReadIniValue(app.filePath("System.ini"), "MinForm", "ShowMin", ""), "1");
  EXPECT_TRUE(WaitFor([&] { return w->isVisible(); }, 3000));
  // Left: everything back, also the position bar; the file name hidden.
  Act("actPlayStop")->trigger();
  // Entering was refused with nothing playing, but leaving must work after a stop.
  Act("actViewMinForm")->trigger();
  EXPECT_FALSE(Act("actViewMinForm")->isChecked());
  EXPECT_TRUE(w->menuBar()->isVisible());
  EXPECT_TRUE(w->findChild<QToolBar *>("tbControl")->isVisible());
  EXPECT_TRUE(w->findChild<TTrackBar *>("TrackBar")->isVisible());
  EXPECT_FALSE(w->findChild<QLabel *>("lblInfoFileName")->isVisible());
  EXPECT_FALSE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(ReadIniValue(app.filePath("System.ini"), "MinForm", "ShowMin", ""), "0");
  QTest::qWait(300);
  EXPECT_EQ(panel->width(), panelWidth);
}

TEST_F(ModesX, TheMinimalInterfaceRemembered) {
  // Left on at the last run: entered at the first show and again when a
  // file starts, the bars it leaves out staying hidden.
  ASSERT_TRUE(testsupport::WriteFile(app.filePath("System.ini"),
                                     "[MinForm]\r\nShowMin=1\r\nMenuBar=0\r\nTrackBar=0\r\n"
                                     "StatusBar=0\r\nConntrolBar=0\r\n"));
  Start();
  // A remembered mode is entered without a file, whereas the command is refused in that state.
  EXPECT_TRUE(Act("actViewMinForm")->isChecked());
  EXPECT_FALSE(w->menuBar()->isVisible());
  Play(media().video);
  // Starting a file must neither end the mode nor bring back the bars switched off in the
  // settings.
  EXPECT_TRUE(Act("actViewMinForm")->isChecked());
  EXPECT_FALSE(w->findChild<TTrackBar *>("TrackBar")->isVisible());
  EXPECT_FALSE(w->findChild<QToolBar *>("tbControl")->isVisible());
  EXPECT_FALSE(w->statusBar()->isVisible());
  EXPECT_TRUE(w->findChild<QLabel *>("lblInfoFileName")->isVisible());
  EXPECT_EQ(w->findChild<QLabel *>("lblInfoFileName")->text(), "clip.avi");
}

TEST_F(ModesX, DraggingTheSurfacesMovesTheWindowUnlessMaximised) {
  Start();
  w->move(100, 100);
  // Waits for the decoration and the requested place together; otherwise a late move by the window
  // manager would be counted as part of the first drag.
  ASSERT_TRUE(WaitFor(
      [&] { return w->frameGeometry() != w->geometry() && w->pos() == QPoint(100, 100); }, 5000));
  // Drags with the real pointer through xdotool, pressing in the middle of the surface unless it
  // is a tool bar.
  auto drag = [&](QWidget *surface) {
    QPoint local(surface->width() / 2, surface->height() / 2);
    if (auto *bar = qobject_cast<QToolBar *>(surface)) {
      // A spot of the bar itself, between or beside its buttons.
      for (int x = bar->width() - 3; x > 0; --x) {
        QWidget *under = bar->childAt(x, bar->height() / 2);
        if (!under || QByteArray(under->metaObject()->className()) == "QToolBarSeparator") {
          local = QPoint(x, bar->height() / 2);
          break;
        }
      }
    }
    const QPoint at = surface->mapToGlobal(local);
    PointerTo(at.x(), at.y());
    RunTool("xdotool", {"mousedown", "1"});
    // Six moves of 10 across and 5 down make 60 and 30 in all, the distances expected below. Small
    // steps give the window the stream of moves that a hand would.
    for (int step = 1; step <= 6; ++step)
      PointerTo(at.x() + 10 * step, at.y() + 5 * step);
    RunTool("xdotool", {"mouseup", "1"});
    QTest::qWait(300);
  };
  for (const char *name : {"sbMainAD", "tbControl", "VideoWindow"}) {
    QWidget *surface = w->findChild<QWidget *>(name);
    ASSERT_NE(surface, nullptr) << name;
    const QPoint before = w->frameGeometry().topLeft();
    drag(surface);
    EXPECT_TRUE(WaitFor([&] { return w->frameGeometry().topLeft() != before; }, 3000)) << name;
    // A tolerance of 12 leaves room for the part of the movement used up before the drag takes
    // hold.
    EXPECT_NEAR(w->frameGeometry().left() - before.x(), 60, 12) << name;
    EXPECT_NEAR(w->frameGeometry().top() - before.y(), 30, 12) << name;
  }
  w->showMaximized();
  ASSERT_TRUE(WaitFor([&] { return w->isMaximized(); }, 5000));
  QTest::qWait(300);
  const QRect maximised = w->frameGeometry();
  // The same drag, now with the window maximised, must leave both the frame and the state alone.
  drag(w->findChild<QWidget *>("sbMainAD"));
  EXPECT_EQ(w->frameGeometry(), maximised);
  EXPECT_TRUE(w->isMaximized());
}

TEST_F(ModesX, DesktopPlay) {
  Start();
  Play(media().video);
  Act("actPlayDesktop")->trigger();
  EXPECT_TRUE(w->IsDesktopPlay());
  EXPECT_TRUE(WaitFor([&] { return w->isMinimized(); }, 5000));
  // The video window below all others, off the task bar.
  QWidget *video = nullptr;
  // The window is found by object name among the top-level widgets, since in this mode the video
  // has a window of its own.
  for (QWidget *tl : QApplication::topLevelWidgets())
    if (tl->objectName() == "FrmDesktopPlay")
      video = tl;
  ASSERT_NE(video, nullptr);
  EXPECT_TRUE(WaitFor(
      [&] {
        // The window manager sets the two states in its own time, so they are read afresh at each
        // poll until both are there.
        const QString st = NetWmState(video->winId());
        return st.contains("_NET_WM_STATE_BELOW") && st.contains("_NET_WM_STATE_SKIP_TASKBAR");
      },
      5000))
      << NetWmState(video->winId()).toStdString();
  EXPECT_EQ(video->geometry(), video->screen()->geometry());
  // Bringing the main window back ends it.
  RunTool("xdotool", {"windowactivate", QString::number(w->winId())});
  EXPECT_TRUE(WaitFor([&] { return !w->IsDesktopPlay() && !video->isVisible(); }, 5000));
  EXPECT_TRUE(w->isVisible());
}

} // namespace

namespace {

// Every way out ends the program from every mode: the window closes, the
// mode windows go, and the end is told once (the program quits on it).
TEST_F(ModesX, EveryWayOutEndsTheProgramFromEveryMode) {
  // Five modes times three ways give 15 rounds, each with its own settings file and a fresh window
  // in the same application directory.
  enum class Mode { Window, FullScreen, MinForm, Desktop, ListLoading };
  enum class Way { Menu, Signal, Bus };
  const std::pair<Mode, const char *> modes[] = {{Mode::Window, "window"},
                                                 {Mode::FullScreen, "full screen"},
                                                 {Mode::MinForm, "minimal interface"},
                                                 {Mode::Desktop, "desktop play"},
                                                 {Mode::ListLoading, "list loading"}};
  const std::pair<Way, const char *> ways[] = {
      {Way::Menu, "退出"}, {Way::Signal, "SIGTERM"}, {Way::Bus, "MPRIS Quit"}};
  for (auto [mode, modeName] : modes) {
    for (auto [way, wayName] : ways) {
      SCOPED_TRACE(std::string(modeName) + " / " + wayName);
      QString ini = "[PlayList]\r\nLoadAvailList=0\r\n";
      if (mode == Mode::MinForm)
        ini += "[MinForm]\r\nMenuBar=0\r\nShowMin=1\r\n";
      ASSERT_TRUE(testsupport::WriteFile(app.filePath("System.ini"), ini.toUtf8()));
      // All rounds share the directory, so a list saved by an earlier round would otherwise be
      // loaded in this one.
      QFile::remove(app.filePath("DefaultPlayList.xml"));
      if (mode == Mode::ListLoading) {
        QList<TPlayEntry> many;
        // The 300,000 entries keep the loading busy long enough for the exit to arrive in the
        // middle of it, which the check of PlayListLoading confirms.
        for (int i = 0; i < 300000; ++i)
          many.append({"n.avi", QStringLiteral("/m/%1.avi").arg(i), "00:00:00"});
        ASSERT_TRUE(SavePlayList(app.filePath("DefaultPlayList.xml"), many));
      }
      Start();
      QSignalSpy ended(w.get(), &TFrmMain::Ended);
      // Called before the signal is raised. Without a handler, SIGTERM would end the whole test
      // process.
      w->CloseOnTermination();
      if (mode == Mode::ListLoading) {
        ASSERT_TRUE(w->PlayListLoading());
      } else {
        Play(media().video);
        if (mode == Mode::FullScreen)
          Act("actViewFullScreen")->trigger();
        else if (mode == Mode::Desktop)
          Act("actPlayDesktop")->trigger();
        // Confirms that the round is in its intended mode and in no other. The minimal interface
        // needs no command here, as ShowMin=1 in the settings brings it in at the start.
        ASSERT_EQ(w->IsFullScreen(), mode == Mode::FullScreen);
        ASSERT_EQ(w->IsDesktopPlay(), mode == Mode::Desktop);
        ASSERT_EQ(Act("actViewMinForm")->isChecked(), mode == Mode::MinForm);
      }
      switch (way) {
      case Way::Menu: {
        // The video menu offers "退出" in full screen and the minimal
        // interface; the file menu has it everywhere.
        auto *popup = w->findChild<QMenu *>("PopupMenuVideo");
        ASSERT_NE(popup, nullptr);
        // Runs the slot that prepares the menu without opening it, because an open popup would
        // hold the input. The visible flags read next are then those the user would meet in this
        // mode.
        QMetaObject::invokeMethod(w.get(), "PopupMenuVideoPopup");
        QAction *exit = nullptr;
        for (QAction *a : popup->actions())
          if (a->text() == "退出" && a->isVisible())
            exit = a;
        const bool offered = mode == Mode::FullScreen || mode == Mode::MinForm;
        ASSERT_EQ(exit != nullptr, offered);
        (exit ? exit : Act("actFileExit"))->trigger();
        break;
      }
      case Way::Signal:
        ::raise(SIGTERM);
        break;
      case Way::Bus: {
        auto *service = w->findChild<TMprisService *>("MprisService");
        ASSERT_NE(service, nullptr);
        if (service->BusName().isEmpty())
          GTEST_SKIP() << "no session bus";
        // execute blocks until dbus-send ends. That works here because a call sent without
        // --print-reply does not wait for an answer from this thread.
        QProcess::execute("dbus-send",
                          {"--session", "--type=method_call", "--dest=" + service->BusName(),
                           TMprisService::ObjectPath, "org.mpris.MediaPlayer2.Quit"});
        break;
      }
      }
      EXPECT_TRUE(WaitFor([&] { return ended.count() == 1; }, 10000));
      // Leaves time for a second signal to arrive, so the count of 1 shows that the end was told
      // once and not merely at least once.
      QTest::qWait(50);
      EXPECT_EQ(ended.count(), 1);
      EXPECT_FALSE(w->isVisible());
      // Covers the windows of the modes as well, such as the full-screen window, the mini bar and
      // the desktop video; one left visible could keep the program running.
      for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible()) << top->objectName().toStdString();
      // Ends this window before the next round writes new settings and starts another in the same
      // directory.
      win.Stop();
    }
  }
}

} // namespace
