// Two real KxPlayer processes under X: a second start hands its file to the
// running copy and ends; two copies started at once leave one running.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <csignal>
#include <gtest/gtest.h>

#include "TMapFile.h"
#include <sys/mman.h>
#include <unistd.h>

#include "PlayListFile.h"
#include "TestSupport.h"

namespace {

using testsupport::WaitFor;

class TwoCopies : public ::testing::Test {
protected:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
      GTEST_SKIP() << "needs an X display";
    // The program in a folder of its own: its System.ini and playlist land
    // there, not in the shared program folder.
    ASSERT_TRUE(QDir().mkpath(AppDir()));
    ASSERT_TRUE(QFile::copy(testsupport::BinDir() + "KxPlayer", AppDir() + "KxPlayer"));
    QFile::setPermissions(AppDir() + "KxPlayer",
                          QFile::permissions(AppDir() + "KxPlayer") | QFile::ExeOwner);
    const QString runtime = root.filePath("rt");
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root.filePath("home"));
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("VIDORA_INSTANCE_NAME", instance);
    env.insert("VIDORA_AUDIO_SINK", "fakesink sync=true");
    env.insert("QT_QPA_PLATFORM", "xcb");
  }
  void TearDown() override {
    for (auto &p : procs) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
    // The block of this test's own name (the lock and sockets live in its
    // runtime folder, removed with it).
    shm_unlink(TMapFile::BlockNameFor(instance, env.value("XDG_RUNTIME_DIR")).toUtf8().constData());
  }

  QString AppDir() const { return root.path() + "/app/"; }
  // The paths of the list the player saved as it ended.
  QStringList SavedPaths() const {
    QList<TPlayEntry> list;
    EXPECT_TRUE(LoadPlayList(AppDir() + "DefaultPlayList.xml", false, list));
    QStringList paths;
    for (const TPlayEntry &e : list)
      paths << e.Path;
    return paths;
  }
  QProcess *Launch(const QStringList &args) {
    procs.push_back(std::make_unique<QProcess>());
    QProcess *p = procs.back().get();
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start(AppDir() + "KxPlayer", args);
    EXPECT_TRUE(p->waitForStarted(5000));
    return p;
  }
  // Whether an X window bears exactly this title.
  static bool WindowTitled(const QString &title) {
    return !testsupport::XWindowsFound({"--name", "^" + QRegularExpression::escape(title) + "$"})
                .isEmpty();
  }
  static void Terminate(QProcess *p) {
    // SIGTERM closes the window as the user would; a process that has ended
    // has no id (0), and kill(0) would reach the whole test run.
    p->terminate();
    EXPECT_TRUE(p->waitForFinished(10000));
  }

  QTemporaryDir root;
  const QString instance = "kxcopies-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  QProcessEnvironment env;
  std::vector<std::unique_ptr<QProcess>> procs;
};

TEST_F(TwoCopies, SecondStartHandsItsFileToTheRunningCopy) {
  const QString first = root.filePath("m1/a.avi");
  // Beyond the 254 bytes the block holds: handed over whole, never cut.
  const QString other =
      root.filePath("m2/" + QString(120, 'x') + "/" + QString(60, QChar(0x5F71)) + "/other.mp4");
  ASSERT_GT(other.toUtf8().size(), 300);
  ASSERT_TRUE(testsupport::MakeMediaFile(first, "avi", 8));
  ASSERT_TRUE(testsupport::MakeMediaFile(other, "mp4", 8));

  QProcess *one = Launch({first});
  ASSERT_TRUE(WaitFor([] { return WindowTitled("Vidora---a.avi"); }, 15000));

  // The second copy ends at once, showing nothing; the first plays its file
  // after clearing its list (ClearListWhenAddFile is on by default).
  QElapsedTimer t;
  t.start();
  QProcess *two = Launch({other});
  ASSERT_TRUE(two->waitForFinished(10000));
  EXPECT_EQ(two->exitCode(), 0);
  std::printf("second copy ended after %lld ms\n", static_cast<long long>(t.elapsed()));
  ASSERT_TRUE(WaitFor([] { return WindowTitled("Vidora---other.mp4"); }, 10000));
  EXPECT_EQ(one->state(), QProcess::Running);

  // A second start without a file only brings the first to the front.
  QProcess *three = Launch({});
  ASSERT_TRUE(three->waitForFinished(10000));
  EXPECT_EQ(three->exitCode(), 0);
  EXPECT_TRUE(WindowTitled("Vidora---other.mp4"));

  Terminate(one);
  QList<TPlayEntry> list;
  ASSERT_TRUE(LoadPlayList(AppDir() + "DefaultPlayList.xml", false, list));
  ASSERT_EQ(list.size(), 1) << "the list was cleared before the hand-off";
  EXPECT_EQ(list[0].Path, other);
}

TEST_F(TwoCopies, ACopyThatDiedLeavesNoClaim) {
  const QString file = root.filePath("m/a.avi");
  ASSERT_TRUE(testsupport::MakeMediaFile(file, "avi", 4));
  QProcess *dead = Launch({});
  ASSERT_TRUE(WaitFor([] { return WindowTitled("Vidora"); }, 15000));
  dead->kill(); // the block still names its process id
  ASSERT_TRUE(dead->waitForFinished(5000));
  // The next start registers itself instead of handing off to the dead one.
  QProcess *next = Launch({file});
  ASSERT_TRUE(WaitFor([] { return WindowTitled("Vidora---a.avi"); }, 15000));
  EXPECT_EQ(next->state(), QProcess::Running);
  Terminate(next);
}

TEST_F(TwoCopies, CopiesStartedAtOnceLeaveOneRunning) {
  QProcess *a = Launch({});
  QProcess *b = Launch({});
  // The start-up lock lets one register; the other finds it and ends.
  ASSERT_TRUE(WaitFor(
      [&] { return a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning; },
      10000));
  QProcess *ended = a->state() == QProcess::NotRunning ? a : b;
  QProcess *running = ended == a ? b : a;
  EXPECT_EQ(ended->exitCode(), 0);
  EXPECT_TRUE(WaitFor([] { return WindowTitled("Vidora"); }, 10000));
  QTest::qWait(500);
  EXPECT_EQ(running->state(), QProcess::Running);
  Terminate(running);
  EXPECT_EQ(running->exitCode(), 0);
}

// Every file of a command line joins the list in order and the first plays,
// in the first copy and in a running copy handed several files.
TEST_F(TwoCopies, EveryFileOfTheCommandLineJoinsTheList) {
  QStringList first, second;
  for (const char *name : {"a.avi", "b.avi", "c.avi"})
    first << root.filePath(QStringLiteral("one/") + name);
  for (const char *name : {"d.avi", "e.avi", "f.avi"})
    second << root.filePath(QStringLiteral("two/") + name);
  ASSERT_TRUE(testsupport::MakeMediaFile(first[0], "avi", 4));
  for (const QString &f : first.mid(1) + second)
    ASSERT_TRUE(QDir().mkpath(QFileInfo(f).path()) && QFile::copy(first[0], f));

  QProcess *one = Launch(first);
  ASSERT_TRUE(WaitFor([] { return WindowTitled("Vidora---a.avi"); }, 15000));
  // A running copy handed three files: its list cleared first, as for one.
  QProcess *two = Launch(second);
  ASSERT_TRUE(two->waitForFinished(10000));
  EXPECT_EQ(two->exitCode(), 0);
  ASSERT_TRUE(WaitFor([] { return WindowTitled("Vidora---d.avi"); }, 10000));
  Terminate(one);
  EXPECT_EQ(SavedPaths(), second);
}

// Copies started many at once: each one's file arrives, none is lost.
TEST_F(TwoCopies, TwoHundredCopiesStartedTwentyFiveAtATimeHandOverEveryFile) {
  ASSERT_TRUE(testsupport::WriteFile(AppDir() + "System.ini",
                                     "[PlayList]\r\nClearListWhenAddFile=0\r\nAddSemFile=0\r\n"));
  const QString model = root.filePath("m/model.avi");
  ASSERT_TRUE(testsupport::MakeMediaFile(model, "avi", 2));
  QStringList files;
  for (int i = 0; i < 200; ++i) {
    files << root.filePath(QStringLiteral("m/%1.avi").arg(i, 3, 10, QChar(u'0')));
    ASSERT_TRUE(QFile::copy(model, files.last()));
  }
  QProcess *one = Launch({});
  ASSERT_TRUE(WaitFor([] { return WindowTitled("Vidora"); }, 15000));
  QElapsedTimer t;
  t.start();
  for (int start = 0; start < files.size(); start += 25) {
    std::vector<QProcess *> wave;
    for (int i = start; i < start + 25; ++i)
      wave.push_back(Launch({files[i]}));
    for (QProcess *p : wave) {
      EXPECT_TRUE(p->waitForFinished(60000));
      EXPECT_EQ(p->exitCode(), 0);
    }
  }
  std::printf("200 hand-offs, 25 at a time: %lld ms\n", static_cast<long long>(t.elapsed()));
  EXPECT_EQ(one->state(), QProcess::Running);
  // Each hand-off adds its file; the last added plays.
  Terminate(one);
  QStringList paths = SavedPaths();
  EXPECT_EQ(paths.size(), 200);
  paths.sort();
  EXPECT_EQ(paths, files);
}

} // namespace
