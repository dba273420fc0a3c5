// The suite on a Wayland desktop, a headless weston as a Wayland session
// offers it: with XWayland, where each program starts with the session's
// variables (no platform chosen for it) and shows its window on XWayland;
// and without, where they run on Wayland's own platform. The player plays a
// file to its first picture on both.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "TMapFile.h"
#include "TestSupport.h"

namespace {

using testsupport::WaitFor;

// A weston session of its own, with or without XWayland.
class WestonSession : public ::testing::Test {
protected:
  explicit WestonSession(bool xwayland) : m_xwayland(xwayland) {}
  void SetUp() override {
    if (QStandardPaths::findExecutable("weston").isEmpty() ||
        (m_xwayland && QStandardPaths::findExecutable("Xwayland").isEmpty()))
      GTEST_SKIP() << "weston or Xwayland is not installed";
    runtime = root.filePath("rt");
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString log = root.filePath("weston.log");
    QProcessEnvironment wenv = QProcessEnvironment::systemEnvironment();
    wenv.insert("XDG_RUNTIME_DIR", runtime);
    weston.setProcessEnvironment(wenv);
    weston.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args = {"--backend=headless-backend.so", "--socket=wl-test", "--log=" + log};
    if (m_xwayland)
      args << "--xwayland";
    weston.start("weston", args);
    ASSERT_TRUE(weston.waitForStarted(5000));
    if (m_xwayland) {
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
    } else {
      // Clients may connect once its socket is there.
      ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(runtime + "/wl-test"); }, 10000))
          << testsupport::ReadFile(log).toStdString();
    }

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
    if (m_xwayland)
      env.insert("DISPLAY", display);
    else
      env.remove("DISPLAY");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("HOME", root.filePath("home"));
    env.insert("VIDORA_INSTANCE_NAME", instance);
    env.insert("VIDORA_AUDIO_SINK", "fakesink sync=true");
    env.insert("PULSE_SERVER", "unix:/nonexistent/kxplayer-no-server");
    // xdotool, for the windows, asks XWayland.
    if (m_xwayland)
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
  // Plays a file made here to its first picture; the player's output.
  QByteArray PlayToFirstPicture(const QProcessEnvironment &with) {
    const QString file = root.filePath("片.mp4");
    EXPECT_TRUE(testsupport::MakeMediaFile(file, "mp4", 2));
    QProcess player;
    QProcessEnvironment penv = with;
    penv.insert("VIDORA_FIRST_FRAME", "quit"); // reports its first picture and ends
    player.setProcessEnvironment(penv);
    player.setProcessChannelMode(QProcess::MergedChannels); // the report comes on stderr
    player.start(AppDir() + "KxPlayer", {file});
    EXPECT_TRUE(player.waitForStarted(5000));
    EXPECT_TRUE(WaitFor([&] { return player.state() == QProcess::NotRunning; }, 60000));
    const QByteArray output = player.readAll();
    EXPECT_EQ(player.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("VIDORA_FIRST_FRAME")) << output.toStdString();
    return output;
  }

  QTemporaryDir root;
  QString runtime, display;
  const QString instance = "kxwl-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  // Starts Updexa, Camora, ReName and Squeezo in turn with these variables:
  // each shows its window on that display (shown, asked with its output so
  // far) and runs until it is closed as the window's close box does.
  void ShowTheirWindows(const QProcessEnvironment &with, const char *display,
                        const std::function<bool(const QProcess &, const QByteArray &)> &shown) {
    for (const char *program : {"Updexa", "Camora", "ReName", "Squeezo"}) {
      QProcess p;
      p.setProcessEnvironment(with);
      p.setProcessChannelMode(QProcess::MergedChannels);
      QByteArray output;
      p.start(AppDir() + program, QStringList{});
      ASSERT_TRUE(p.waitForStarted(5000)) << program;
      EXPECT_TRUE(WaitFor(
          [&] {
            output += p.readAll();
            return shown(p, output) || p.state() != QProcess::Running;
          },
          20000));
      EXPECT_TRUE(shown(p, output)) << program << " shows no window on " << display << "\n"
                                    << output.right(4000).toStdString();
      EXPECT_EQ(p.state(), QProcess::Running) << program;
      p.terminate();
      if (!p.waitForFinished(10000))
        p.kill();
      p.waitForFinished(5000);
    }
  }

  QProcess weston;
  QProcessEnvironment env;

private:
  const bool m_xwayland;
};

class WaylandStart : public WestonSession {
protected:
  WaylandStart() : WestonSession(true) {}
};

// No X server at all: Wayland's own platform.
class WaylandOnly : public WestonSession {
protected:
  WaylandOnly() : WestonSession(false) {}
  // The session's variables with Qt's own record of what it asks the
  // compositor (a window is shown once it is a top-level surface with a
  // picture attached).
  QProcessEnvironment Traced() const {
    QProcessEnvironment traced = env;
    traced.insert("WAYLAND_DEBUG", "client");
    return traced;
  }
  static bool ShowedWindow(const QByteArray &trace) {
    return trace.contains("xdg_toplevel@") && trace.contains(".attach(wl_buffer@");
  }
};

TEST_F(WaylandStart, ThePlayerPlaysOnXWayland) {
  PlayToFirstPicture(env);
}

TEST_F(WaylandStart, TheOtherProgramsShowTheirWindows) {
  ShowTheirWindows(env, "XWayland", [](const QProcess &p, const QByteArray &) {
    return !testsupport::XWindowsFound({"--onlyvisible", "--pid", QString::number(p.processId())})
                .isEmpty();
  });
}

// The player plays on Wayland's own platform, its window a Wayland surface,
// also where the session does not name its type (Qt would try X alone).
TEST_F(WaylandOnly, ThePlayerPlaysOnWayland) {
  for (const bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "XDG_SESSION_TYPE=wayland" : "no session type");
    QProcessEnvironment with = Traced();
    if (!typed)
      with.remove("XDG_SESSION_TYPE");
    const QByteArray trace = PlayToFirstPicture(with);
    EXPECT_TRUE(ShowedWindow(trace)) << "no Wayland window shown";
  }
}

TEST_F(WaylandOnly, TheOtherProgramsShowTheirWindows) {
  ShowTheirWindows(Traced(), "Wayland",
                   [](const QProcess &, const QByteArray &output) { return ShowedWindow(output); });
}

// The windows themselves, in a process of their own on this session: the
// X11-only modes are off and say why, the rest works.
TEST_F(WaylandOnly, X11OnlyModesAreOffAndSayWhy) {
  QProcess probe;
  probe.setProcessEnvironment(env);
  probe.setProcessChannelMode(QProcess::MergedChannels);
  probe.start(QCoreApplication::applicationDirPath() + "/vidora_wayland_probe", QStringList{});
  ASSERT_TRUE(probe.waitForStarted(5000));
  ASSERT_TRUE(WaitFor([&] { return probe.state() == QProcess::NotRunning; }, 120000));
  const QByteArray output = probe.readAll();
  EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ]") && !output.contains("[  SKIPPED ]"))
      << "the probe ran on Wayland's own platform\n"
      << output.toStdString();
}

} // namespace
