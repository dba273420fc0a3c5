// The wizard's window on a real X server: the window manager is told a fixed
// size and only a title and a close button (no minimise, no maximise).
#include "TestSupport.h"
#include "WizardDriver.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString XProp(WId id, const char *property) {
  QProcess p;
  p.start("xprop", {"-id", QString::number(id), property});
  p.waitForFinished(5000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(UpdexaWizardX, OnlyTitleAndCloseButtonAtAFixedSize) {
  QTemporaryDir dir;
  ASSERT_TRUE(wizardtest::WriteIni(dir.path() + "/App.ini", {"[App]", "UrlCount=0"}));
  wizardtest::TWizard w(dir.path() + "/");
  ASSERT_TRUE(testsupport::WaitFor([&] { return w.Form().windowHandle() != nullptr; }, 5000));
  const WId id = w.Form().winId();
  // "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = flags, functions, decorations, ..."
  QString hints;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return (hints = XProp(id, "_MOTIF_WM_HINTS")).contains('='); }, 5000));
  const QStringList fields = hints.section('=', 1).split(',', Qt::SkipEmptyParts);
  ASSERT_GE(fields.size(), 3) << hints.toStdString();
  bool ok = false;
  const unsigned flags = fields[0].trimmed().toUInt(&ok, 16);
  ASSERT_TRUE(ok);
  const unsigned functions = fields[1].trimmed().toUInt(nullptr, 16);
  const unsigned decorations = fields[2].trimmed().toUInt(nullptr, 16);
  // Functions: minimise 8, maximise 16, close 32 (1 would mean "all").
  ASSERT_TRUE(flags & 1) << hints.toStdString();
  EXPECT_FALSE(functions & 1) << hints.toStdString();
  EXPECT_FALSE(functions & (8 | 16)) << hints.toStdString();
  EXPECT_TRUE(functions & 32) << hints.toStdString();
  // Decorations: title 8; minimise 32 and maximise 64 buttons absent.
  if (flags & 2) {
    EXPECT_FALSE(decorations & 1) << hints.toStdString();
    EXPECT_FALSE(decorations & (32 | 64)) << hints.toStdString();
    EXPECT_TRUE(decorations & 8) << hints.toStdString();
  }
  // The size hints hold the window at 655 by 457.
  const QString normal = XProp(id, "WM_NORMAL_HINTS");
  EXPECT_TRUE(normal.contains("minimum size: 655 by 457")) << normal.toStdString();
  EXPECT_TRUE(normal.contains("maximum size: 655 by 457")) << normal.toStdString();
}

// Once the updated program has been started again, the wizard stays above it
// (and so above every other window) until the user leaves.
TEST(UpdexaWizardX, StaysAboveTheRestartedProgram) {
  QTemporaryDir dir;
  ASSERT_TRUE(wizardtest::WriteIni(dir.path() + "/App.ini", {"[App]", "UrlCount=0"}));
  wizardtest::TWizard w(dir.path() + "/");
  ASSERT_TRUE(testsupport::WaitFor([&] { return w.Form().windowHandle() != nullptr; }, 5000));
  const WId id = w.Form().winId();
  ASSERT_TRUE(testsupport::WaitFor([&] { return XProp(id, "_NET_WM_STATE").contains('='); }, 5000));
  EXPECT_FALSE(XProp(id, "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"));
  emit w.Form().Wizard().stayAbove(); // what a complete update with a restart reports
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return XProp(id, "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"); }, 5000))
      << XProp(id, "_NET_WM_STATE").toStdString();
}
