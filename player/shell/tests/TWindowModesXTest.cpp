// The window modes on their own, over a plain main window on the real X
// display with a window manager: full screen and back, desktop play until
// the window comes back, stay-on-top in place and across the minimal
// interface's frame, and a stored place brought back onto the screen.
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolBar>
#include <gtest/gtest.h>

#include "TWindowModes.h"
#include "TestSupport.h"
#include "XTools.h"

using testsupport::WaitFor;

namespace {

// Builds a bare main window, hands its parts to a TWindowModes and drives that object directly,
// with none of the player around it. The modes move the one video widget between the panel, the
// full-screen window and the desktop window, so video->window() tells which of them holds it. The
// object's own flags and signals are read straight after a call, while what the window manager
// does arrives later and is mostly polled with WaitFor.
class ModesOnX : public ::testing::Test {
protected:
  void SetUp() override {
    // The skip leaves SetUp early, so modes stays null and the test body does not run.
    if (QGuiApplication::platformName() != "xcb")
      GTEST_SKIP() << "needs the X display";
    main.menuBar()->addMenu(QStringLiteral("【文件】"));
    auto *panel = new QWidget(&main);
    home = new QVBoxLayout(panel);
    video = new QWidget(panel);
    video->setObjectName(QStringLiteral("VideoWindow"));
    // First in the layout, so index 0 is the place the video must come back to after full screen.
    home->addWidget(video, 1);
    status = new QLabel(QStringLiteral("播放"), panel);
    fileName = new QLabel(QStringLiteral("clip.avi"), panel);
    // Hidden explicitly, or showing the main window would show it too; the minimal layout test
    // expects it to appear only when asked for.
    fileName->hide();
    auto *info = new QHBoxLayout;
    info->addWidget(status, 1);
    info->addWidget(fileName, 1);
    home->addLayout(info);
    track = new QWidget(panel);
    track->setFixedHeight(14);
    home->addWidget(track);
    main.setCentralWidget(panel);
    bar = new QToolBar(&main);
    bar->addAction(QStringLiteral("播放"));
    main.addToolBar(Qt::BottomToolBarArea, bar);
    main.statusBar()->showMessage(QStringLiteral(" "));
    TWindowModes::TParts parts;
    parts.Main = &main;
    parts.Video = video;
    parts.VideoHome = home;
    parts.MenuBar = main.menuBar();
    parts.ControlBar = bar;
    parts.TrackBar = track;
    parts.StatusBar = main.statusBar();
    parts.StatusLabel = status;
    parts.FileNameLabel = fileName;
    modes = std::make_unique<TWindowModes>(parts);
    main.resize(640, 480);
    main.show();
    ASSERT_TRUE(
        WaitFor([&] { return main.windowHandle() && main.windowHandle()->isExposed(); }, 5000));
    // The two rectangles are equal until the window manager has put its frame on. Waiting here
    // keeps later frame comparisons from seeing a half-placed window.
    ASSERT_TRUE(WaitFor([&] { return main.frameGeometry() != main.geometry(); }, 3000));
  }
  // The modes hold plain pointers to the widgets, so they go while the main window still exists.
  void TearDown() override { modes.reset(); }

  QMainWindow main;
  QVBoxLayout *home = nullptr;
  QWidget *video = nullptr, *track = nullptr;
  QLabel *status = nullptr, *fileName = nullptr;
  QToolBar *bar = nullptr;
  std::unique_ptr<TWindowModes> modes;
};

TEST_F(ModesOnX, FullScreenTakesTheVideoToItsMonitorAndBack) {
  QSignalSpy entered(modes.get(), &TWindowModes::FullScreenEntered);
  QSignalSpy returned(modes.get(), &TWindowModes::ReturnedFromFullScreen);
  QSignalSpy closing(modes.get(), &TWindowModes::FullScreenCloseRequested);
  QWidget *fs = modes->FullScreenWindow();
  modes->EnterFullScreen(true);
  EXPECT_TRUE(modes->FullScreen());
  EXPECT_EQ(entered.count(), 1);
  EXPECT_EQ(video->window(), fs);
  // Compared with the monitor's full geometry, not the available one, so panels must be covered
  // too.
  EXPECT_TRUE(
      WaitFor([&] { return fs->isVisible() && fs->geometry() == fs->screen()->geometry(); }, 5000));
  EXPECT_FALSE(main.isVisible()) << "the main window is hidden";

  // The window manager's close returns instead of closing.
  EXPECT_FALSE(fs->close());
  // close() gives false when the window refuses the close event; the request comes out as a signal
  // and full screen lasts until ReturnToWindow.
  EXPECT_EQ(closing.count(), 1);
  EXPECT_TRUE(fs->isVisible());

  modes->ReturnToWindow();
  EXPECT_FALSE(modes->FullScreen());
  EXPECT_EQ(returned.count(), 1);
  EXPECT_EQ(video->window(), &main);
  EXPECT_EQ(home->indexOf(video), 0) << "back in its place in the panel";
  EXPECT_TRUE(WaitFor([&] { return main.isVisible() && !fs->isVisible(); }, 5000));
  // Leaving again changes nothing.
  modes->ReturnToWindow();
  // The spy has counted since before full screen, so still 1 means the second call emitted
  // nothing.
  EXPECT_EQ(returned.count(), 1);
}

TEST_F(ModesOnX, DesktopPlayBelowEverythingUntilTheWindowComesBack) {
  QSignalSpy endAsked(modes.get(), &TWindowModes::DesktopPlayEndRequested);
  QWidget *desk = modes->DesktopWindow();
  modes->StartDesktopPlay();
  EXPECT_TRUE(modes->DesktopPlay());
  EXPECT_EQ(video->window(), desk);
  EXPECT_TRUE(WaitFor([&] { return main.isMinimized(); }, 5000));
  // Read from the window's X property, since these states are the window manager's and not Qt
  // window flags.
  EXPECT_TRUE(WaitFor(
      [&] {
        const QString st = NetWmState(desk->winId());
        return st.contains("_NET_WM_STATE_BELOW") && st.contains("_NET_WM_STATE_SKIP_TASKBAR");
      },
      5000))
      << NetWmState(desk->winId()).toStdString();
  EXPECT_EQ(desk->geometry(), desk->screen()->geometry());
  // Bringing the window back asks to end it.
  RunTool("xdotool", {"windowactivate", QString::number(main.winId())});
  // The signal only asks. Nothing is connected to it here, so the test ends desktop play itself.
  ASSERT_TRUE(WaitFor([&] { return endAsked.count() > 0; }, 5000));
  modes->EndDesktopPlay();
  EXPECT_FALSE(modes->DesktopPlay());
  EXPECT_EQ(video->window(), &main);
  EXPECT_TRUE(
      WaitFor([&] { return main.isVisible() && !main.isMinimized() && !desk->isVisible(); }, 5000));
}

TEST_F(ModesOnX, StayOnTopInPlaceAndAcrossTheMinimalFrame) {
  const WId id = main.winId();
  const QRect frame = main.frameGeometry();
  modes->SetStayOnTop(true);
  EXPECT_TRUE(WaitFor([&] { return NetWmState(id).contains("_NET_WM_STATE_ABOVE"); }, 5000));
  // The same id shows that the state changed on the living native window.
  EXPECT_EQ(main.winId(), id) << "never re-created";
  EXPECT_EQ(main.frameGeometry(), frame);

  // The minimal interface without menu and bars: the frame goes (the window
  // is made anew) and it stays above.
  TMinFormLayout minimal;
  minimal.MenuAndCaption = minimal.ControlBar = minimal.TrackBar = minimal.StatusBar = false;
  minimal.InfoBarFileName = true;
  modes->SetMinimalLayout(minimal);
  EXPECT_TRUE(main.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_FALSE(main.menuBar()->isVisible());
  EXPECT_FALSE(bar->isVisible());
  EXPECT_FALSE(track->isVisible());
  EXPECT_FALSE(main.statusBar()->isVisible());
  EXPECT_TRUE(fileName->isVisible());
  // Both labels began with equal stretch; with the file name shown, the status label must have
  // this exact width instead of a share of the row.
  EXPECT_EQ(status->width(), 330);
  ASSERT_TRUE(WaitFor([&] { return main.isVisible() && main.windowHandle()->isExposed(); }, 5000));
  // The id is asked for anew, because the one saved at the start belongs to the window before its
  // frame was removed.
  EXPECT_TRUE(
      WaitFor([&] { return NetWmState(main.winId()).contains("_NET_WM_STATE_ABOVE"); }, 5000));

  // A default layout is the full interface: menu, bars and frame return, and the file name hides
  // again.
  modes->SetMinimalLayout(TMinFormLayout{});
  EXPECT_FALSE(main.windowFlags().testFlag(Qt::FramelessWindowHint));
  // The casts give the list one element type, which the loop needs to deduce it.
  for (QWidget *w : {static_cast<QWidget *>(main.menuBar()), static_cast<QWidget *>(bar), track,
                     static_cast<QWidget *>(main.statusBar())})
    EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(fileName->isVisible());
  EXPECT_TRUE(
      WaitFor([&] { return NetWmState(main.winId()).contains("_NET_WM_STATE_ABOVE"); }, 5000));
  modes->SetStayOnTop(false);
  EXPECT_TRUE(
      WaitFor([&] { return !NetWmState(main.winId()).contains("_NET_WM_STATE_ABOVE"); }, 5000));
}

TEST_F(ModesOnX, AStoredPlaceOffTheScreenComesBackOntoIt) {
  const QRect avail = main.screen()->availableGeometry();
  // Left edge at 5000 and top at -300: beyond the right of a 1920-wide screen, say, with the title
  // bar above its top.
  modes->PlaceWindow(QRect(5000, -300, 700, 520), false);
  // The frame's corner is tested, not the client area's, so the title bar can be grabbed.
  EXPECT_TRUE(WaitFor([&] { return avail.contains(main.frameGeometry().topLeft()); }, 3000))
      << main.frameGeometry().x() << "," << main.frameGeometry().y();
  EXPECT_EQ(main.size(), QSize(700, 520)) << "the size fits and is kept";
  // A place the user can reach stays as it is.
  modes->PlaceWindow(QRect(100, 120, 600, 400), false);
  // geometry() leaves out the frame, so the stored rectangle is the client area; y = 120 leaves
  // room for a title bar above it.
  EXPECT_TRUE(WaitFor([&] { return main.geometry() == QRect(100, 120, 600, 400); }, 3000));
}

} // namespace
