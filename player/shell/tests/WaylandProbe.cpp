// The windows on Wayland's own platform (no X server): run by
// vidora_wayland_tests inside a headless weston, where this process's Qt
// talks Wayland. The modes that need X are off, say why, and are refused
// however they are reached; the rest works.
#include <QAction>
#include <QButtonGroup>
#include <QGuiApplication>
#include <QMenu>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "TFrmDigitalGraph.h"
#include "TFrmMain.h"
#include "TFrmMinControlBar.h"
#include "TMapFile.h"
#include "TMediaGraph.h"
#include "TestSupport.h"
#include "UPublicUi.h"

namespace {

using testsupport::WaitFor;

const QString kReason = QStringLiteral("此功能需要 X11 桌面（当前为 Wayland）");

class OnWayland : public ::testing::Test {
protected:
  void SetUp() override {
    if (!QGuiApplication::platformName().startsWith("wayland"))
      GTEST_SKIP() << "not on Wayland's own platform: "
                   << QGuiApplication::platformName().toStdString();
    ASSERT_TRUE(X11ModesUnavailable());
  }
  void TearDown() override {
    const TMapFile names(instance);
    shm_unlink(names.BlockName().toUtf8().constData());
    QFile::remove(names.LockPath());
  }
  QTemporaryDir app;
  const QString instance = "kxwlp-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
};

// A stored stay-on-top mode does not keep the window from showing; desktop
// play and stay-on-top are off with the reason, and refused when asked for
// past their commands; full screen works, without the mini bar.
TEST_F(OnWayland, PlayerOffersOnlyWhatWaylandCan) {
  ASSERT_TRUE(testsupport::WriteFile(app.filePath("System.ini"), "[Form]\r\nTopWindowMode=2\r\n"));
  const QString file = app.filePath("clip.avi");
  ASSERT_TRUE(testsupport::MakeMediaFile(file, "avi", 4));
  TStartOptions o;
  o.AppFolder = app.path() + "/";
  o.InstanceName = instance;
  o.Arguments = {file};
  TFrmMain w(o);
  ASSERT_TRUE(w.Started());
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(WaitFor([&] { return w.Graph().State() == TMediaGraph::gsPlaying; }, 20000));
  EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  auto *desktop = w.findChild<QAction *>("actPlayDesktop");
  auto *onTop = w.findChild<QMenu *>("N27");
  auto *fullScreen = w.findChild<QAction *>("actViewFullScreen");
  ASSERT_TRUE(desktop && onTop && fullScreen);
  for (QAction *a : {desktop, onTop->menuAction()}) {
    SCOPED_TRACE(a->text().toStdString());
    EXPECT_FALSE(a->isEnabled());
    EXPECT_EQ(a->toolTip(), kReason);
    for (QObject *holder : a->associatedObjects()) {
      if (auto *menu = qobject_cast<QMenu *>(holder)) {
        EXPECT_TRUE(menu->toolTipsVisible()) << menu->title().toStdString();
      }
    }
  }
  EXPECT_TRUE(fullScreen->toolTip().contains(kReason)) << fullScreen->toolTip().toStdString();

  // Past the disabled command: its handler, and the session's own request
  // (a mode chosen while playing) change nothing.
  desktop->trigger();
  ASSERT_TRUE(QMetaObject::invokeMethod(&w, "actPlayDesktopExecute"));
  EXPECT_FALSE(w.IsDesktopPlay());
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.isMinimized());
  w.findChild<QAction *>("mnuViewTop2")->trigger();
  EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(w.isVisible());

  fullScreen->trigger();
  ASSERT_TRUE(WaitFor([&] { return w.FullScreenWindow()->isVisible(); }, 5000));
  EXPECT_FALSE(w.MiniBar()->isVisible()) << "no docking bar on Wayland";
  fullScreen->setChecked(true);
  fullScreen->trigger();
  ASSERT_TRUE(WaitFor([&] { return w.isVisible() && !w.FullScreenWindow()->isVisible(); }, 5000));
  EXPECT_EQ(w.Graph().State(), TMediaGraph::gsPlaying);
  w.close();
}

// The free rectangle copies the screen: off with the reason, and neither the
// mouse nor the keys choose it.
TEST_F(OnWayland, CameraPhotoOfTheScreenIsOff) {
  TFrmDigitalGraph w(app.path() + "/");
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QAbstractButton *whole = w.rgSelAreaItems->button(0), *free = w.rgSelAreaItems->button(1);
  EXPECT_EQ(free->text(), "自由选择");
  EXPECT_FALSE(free->isEnabled());
  EXPECT_EQ(free->toolTip(), kReason);
  QTest::mouseClick(free, Qt::LeftButton);
  whole->setFocus();
  QTest::keyClick(whole, Qt::Key_Down);
  EXPECT_EQ(w.rgSelAreaItems->checkedId(), 0);
  w.close();
}

} // namespace
