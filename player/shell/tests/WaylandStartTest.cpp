// The suite on a Wayland desktop: a headless weston with XWayland, as a
// Wayland session offers it. Each program starts with the session's
// variables (no platform chosen for it) and shows its window on XWayland;
// the player plays a file to its first picture.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "TMapFile.h"
#include "TestSupport.h"

namespace {

using testsupport::WaitFor;

class WaylandStart : public ::testing::Test {
protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("weston").isEmpty() ||
        QStandardPaths::findExecutable("Xwayland").isEmpty())
      GTEST_SKIP() << "weston or Xwayland is not installed";
    runtime = root.filePath("rt");
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString log = root.filePath("weston.log");
    QProcessEnvironment wenv = QProcessEnvironment::systemEnvironment();
    wenv.insert("XDG_RUNTIME_DIR", runtime);
    weston.setProcessEnvironment(wenv);
    weston.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    weston.start("weston", {"--backend=headless-backend.so", "--xwayland", "--socket=wl-test",
                            "--log=" + log});
    ASSERT_TRUE(weston.waitForStarted(5000));
    // XWayland's display number, as weston tells it.
    static const QRegularExpression listening(
        QStringLiteral("xserver listening on display (:\\d+)"));
    ASSERT_TRUE(WaitFor(
        [&] {
          const auto m = listening.match(QString::fromUtf8(testsupport::ReadFile(log)));
          display = m.hasMatch() ? m.captured(1) : QString();
          return !display.isEmpty();
        },
        10000))
        << testsupport::ReadFile(log).toStdString();

    ASSERT_TRUE(QDir().mkpath(AppDir()));
    for (const char *program : {"KxPlayer", "Updexa", "Camora", "ReName", "Squeezo"}) {
      const QString to = AppDir() + program;
      ASSERT_TRUE(QFile::copy(testsupport::BinDir() + program, to)) << program;
      QFile::setPermissions(to, QFile::permissions(to) | QFile::ExeOwner);
    }
    env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM"); // as the desktop starts them
    env.insert("XDG_SESSION_TYPE", "wayland");
    env.insert("WAYLAND_DISPLAY", "wl-test");
    env.insert("DISPLAY", display);
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("HOME", root.filePath("home"));
    env.insert("VIDORA_INSTANCE_NAME", instance);
    env.insert("VIDORA_AUDIO_SINK", "fakesink sync=true");
    env.insert("PULSE_SERVER", "unix:/nonexistent/kxplayer-no-server");
    // xdotool, for the windows, asks XWayland.
    qputenv("DISPLAY", display.toUtf8());
  }
  void TearDown() override {
    if (weston.state() != QProcess::NotRunning) {
      weston.terminate();
      if (!weston.waitForFinished(5000))
        weston.kill();
      weston.waitForFinished(5000);
    }
    shm_unlink(TMapFile::BlockNameFor(instance, runtime).toUtf8().constData());
  }
  QString AppDir() const { return root.path() + "/app/"; }

  QTemporaryDir root;
  QString runtime, display;
  const QString instance = "kxwl-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  QProcess weston;
  QProcessEnvironment env;
};

TEST_F(WaylandStart, ThePlayerPlaysOnXWayland) {
  const QString file = root.filePath("片.mp4");
  ASSERT_TRUE(testsupport::MakeMediaFile(file, "mp4", 2));
  QProcess player;
  QProcessEnvironment penv = env;
  penv.insert("VIDORA_FIRST_FRAME", "quit"); // reports its first picture and ends
  player.setProcessEnvironment(penv);
  player.setProcessChannelMode(QProcess::MergedChannels); // the report comes on stderr
  player.start(AppDir() + "KxPlayer", {file});
  ASSERT_TRUE(player.waitForStarted(5000));
  ASSERT_TRUE(WaitFor([&] { return player.state() == QProcess::NotRunning; }, 60000));
  const QByteArray output = player.readAll();
  EXPECT_EQ(player.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("VIDORA_FIRST_FRAME")) << output.toStdString();
}

TEST_F(WaylandStart, TheOtherProgramsShowTheirWindows) {
  for (const char *program : {"Updexa", "Camora", "ReName", "Squeezo"}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(AppDir() + program, QStringList{});
    ASSERT_TRUE(p.waitForStarted(5000)) << program;
    const QString pid = QString::number(p.processId());
    EXPECT_TRUE(WaitFor(
        [&] {
          return !testsupport::XWindowsFound({"--onlyvisible", "--pid", pid}).isEmpty();
        },
        20000))
        << program << " shows no window on XWayland";
    EXPECT_EQ(p.state(), QProcess::Running) << program;
    p.terminate(); // closes as the window's close box does
    if (!p.waitForFinished(10000))
      p.kill();
    p.waitForFinished(5000);
  }
}

} // namespace
