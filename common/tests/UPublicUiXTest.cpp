// Stay-on-top on a real X server with a window manager: the manager must see
// the window in its "above" layer, and position and size must stay.
#include "TestSupport.h"
#include "UPublicUi.h"

#include <QApplication>
#include <QProcess>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The window manager's state atoms of the window titled title, as xprop
// reports them (by name: Qt may re-create the native window when the flags
// change, and the widget's id can lag behind).
QString NetWmState(const QString &title) {
  QProcess p;
  p.start("xprop", {"-name", title, "_NET_WM_STATE"});
  p.waitForFinished(5000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(StayOnTopX, WindowManagerKeepsItAbove) {
  QWidget w;
  const QString title = QStringLiteral("vidora-ontop-%1").arg(QCoreApplication::applicationPid());
  w.setWindowTitle(title);
  w.setGeometry(200, 150, 320, 240);
  w.show();
  ASSERT_TRUE(testsupport::WaitFor([&] { return w.isVisible() && w.windowHandle(); }, 5000));
  QApplication::processEvents();
  const QRect before = w.geometry();
  SetStayOnTop(&w, true);
  EXPECT_TRUE(
      testsupport::WaitFor([&] { return NetWmState(title).contains("_NET_WM_STATE_ABOVE"); }, 5000))
      << NetWmState(title).toStdString();
  EXPECT_TRUE(testsupport::WaitFor([&] { return w.geometry().size() == before.size(); }, 3000));
  EXPECT_LE((w.geometry().topLeft() - before.topLeft()).manhattanLength(), 2);
  SetStayOnTop(&w, false);
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return !NetWmState(title).contains("_NET_WM_STATE_ABOVE"); }, 5000));
  EXPECT_TRUE(w.isVisible());
}
