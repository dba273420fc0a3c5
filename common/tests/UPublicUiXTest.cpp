// Stay-on-top on a real X server with a window manager: the manager must see
// the window in its "above" layer, and position and size must stay.
#include "TestSupport.h"
#include "UPublicUi.h"

#include <QApplication>
#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The window manager's state atoms of a window, as xprop reads them.
QString NetWmState(WId id) {
  QProcess p;
  p.start("xprop", {"-id", QString::number(id), "_NET_WM_STATE"});
  p.waitForFinished(5000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

// In place: the same native window, its frame where it was (title bar on the
// screen), its size kept, on and off and on again.
TEST(StayOnTopX, WindowManagerKeepsItAboveInPlace) {
  QWidget w;
  w.setWindowTitle(QStringLiteral("vidora-ontop-%1").arg(QCoreApplication::applicationPid()));
  w.setGeometry(200, 150, 320, 240);
  w.show();
  ASSERT_TRUE(testsupport::WaitFor([&] { return w.isVisible() && w.windowHandle(); }, 5000));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return w.frameGeometry().top() >= 0 && w.frameGeometry() != w.geometry(); }, 3000));
  const WId id = w.winId();
  const QRect before = w.geometry();
  const QRect frameBefore = w.frameGeometry();
  for (int round = 0; round < 2; ++round) {
    SetStayOnTop(&w, true);
    EXPECT_TRUE(
        testsupport::WaitFor([&] { return NetWmState(id).contains("_NET_WM_STATE_ABOVE"); }, 5000))
        << NetWmState(id).toStdString();
    SetStayOnTop(&w, false);
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return !NetWmState(id).contains("_NET_WM_STATE_ABOVE"); }, 5000));
  }
  QApplication::processEvents();
  EXPECT_EQ(w.winId(), id) << "the native window was not re-created";
  EXPECT_EQ(w.geometry(), before);
  EXPECT_EQ(w.frameGeometry(), frameBefore);
  EXPECT_GE(w.frameGeometry().top(), 0) << "the title bar stays on the screen";
  EXPECT_TRUE(w.isVisible());
}

// Asked for before the window is mapped: given once the window shows, and
// again after it was hidden and shown (Qt rewrites the states at each show).
TEST(StayOnTopX, BeforeShowAndAfterReshow) {
  QWidget w;
  w.setGeometry(240, 180, 200, 120);
  SetStayOnTop(&w, true);
  w.show();
  const WId id = w.winId();
  EXPECT_TRUE(
      testsupport::WaitFor([&] { return NetWmState(id).contains("_NET_WM_STATE_ABOVE"); }, 5000));
  w.hide();
  QApplication::processEvents();
  w.show();
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return w.isVisible() && NetWmState(id).contains("_NET_WM_STATE_ABOVE"); }, 5000))
      << NetWmState(id).toStdString();
}
