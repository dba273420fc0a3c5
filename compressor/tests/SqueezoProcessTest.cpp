// The unattended job as the player starts it: Squeezo as a real process with
// source, target, -E and -D, on the X display test.sh provides.
#include "CompressorTestSupport.h"
#include "TSmallDisk.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace compressortest;

namespace {

// The jobs started here note their targets in a state folder of this test
// alone: a Squeezo started by another test clears nothing of ours.
const QString kStateHome = [] {
  static QTemporaryDir state;
  qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
  return state.path();
}();

} // namespace

TEST(SqueezoProcess, GoodEncodingClosesAndDeletesTheSource) {
  QTemporaryDir dir;
  const QString source = dir.filePath("Capture 20260101120000.AVI");
  ASSERT_TRUE(MakeVideo(source, "avi", 4));
  const double duration = Probe(source).Duration;
  const QString target = dir.filePath("Capture 20260101120000.rm");
  ASSERT_TRUE(testsupport::WriteFile(target, "old"));

  const TRun run = RunProgram(SqueezoPath(), {source, target, "-E", "-D"});
  ASSERT_TRUE(run.NormalExit) << run.Err.constData(); // it closed itself
  EXPECT_EQ(run.ExitCode, 0);
  const TProbe out = Probe(target);
  EXPECT_EQ(out.Format, "rm");
  EXPECT_FALSE(out.VideoCodec.isEmpty());
  EXPECT_NEAR(out.Duration, duration, 0.5);
  EXPECT_FALSE(QFileInfo::exists(source));
  EXPECT_EQ(OtherFiles(dir.path(), {"Capture 20260101120000.rm"}), QStringList());
}

TEST(SqueezoProcess, FailedEncodingClosesAndKeepsSourceAndOldTarget) {
  QTemporaryDir dir;
  const QString source = dir.filePath("in.avi");
  ASSERT_TRUE(testsupport::WriteFile(source, "this is no video"));
  const QString target = dir.filePath("out.rm");
  ASSERT_TRUE(testsupport::WriteFile(target, "old"));

  const TRun run = RunProgram(SqueezoPath(), {source, target, "-e", "-d"});
  ASSERT_TRUE(run.NormalExit) << run.Err.constData();
  EXPECT_EQ(testsupport::ReadFile(source), "this is no video");
  EXPECT_EQ(testsupport::ReadFile(target), "old");
  EXPECT_EQ(OtherFiles(dir.path(), {"in.avi", "out.rm"}), QStringList());
}

namespace {

// Starts an unattended Squeezo job and waits until the encoder writes its
// hidden temporary file beside the target.
bool StartAndWaitForEncoder(QProcess &squeezo, const QString &source, const QString &target) {
  squeezo.start(SqueezoPath(), {source, target, "-E"});
  if (!squeezo.waitForStarted(10000))
    return false;
  const QString folder = QFileInfo(target).absolutePath();
  return testsupport::WaitFor(
      [&] {
        for (const QString &name : OtherFiles(folder, {}))
          if (name.startsWith(".." + QFileInfo(target).fileName()))
            return true;
        return false;
      },
      30000);
}

// Whether a job sent a signal has ended (or had ended before it). QProcess
// sends the signals only while the process runs: its id is 0 once it has
// ended, and kill(0) would reach the whole test run.
bool Ended(QProcess &squeezo) {
  return squeezo.state() == QProcess::NotRunning || squeezo.waitForFinished(15000);
}

} // namespace

// Ended from outside in the middle of a job: SIGTERM stops the encoder and
// leaves nothing behind; after SIGKILL the next job for the same target
// clears what the killed one left.
TEST(SqueezoProcess, EndedMidJobLeavesNoTemporaryFiles) {
  QTemporaryDir dir;
  const QString source = dir.filePath("long.avi");
  ASSERT_TRUE(MakeVideo(source, "avi", 40, 640, 480));
  const QString target = dir.filePath("long.rm");

  QProcess terminated;
  ASSERT_TRUE(StartAndWaitForEncoder(terminated, source, target));
  terminated.terminate(); // SIGTERM
  ASSERT_TRUE(Ended(terminated));
  EXPECT_EQ(terminated.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(OtherFiles(dir.path(), {"long.avi"}), QStringList());

  QProcess killed;
  ASSERT_TRUE(StartAndWaitForEncoder(killed, source, target));
  killed.kill(); // SIGKILL
  ASSERT_TRUE(Ended(killed));
  // The encoder follows its parent; its files stay behind, now unlocked.
  testsupport::WaitFor([] { return false; }, 1500);
  EXPECT_FALSE(OtherFiles(dir.path(), {"long.avi"}).isEmpty());

  const TRun run = RunProgram(SqueezoPath(), {source, target, "-E"});
  ASSERT_TRUE(run.NormalExit) << run.Err.constData();
  EXPECT_EQ(OtherFiles(dir.path(), {"long.avi", "long.rm"}), QStringList());
  EXPECT_EQ(Probe(target).Format, "rm");
}

// Killed at a random point of a job over an existing target: the target is
// the old file or the whole new encoding, never a torn one, and the next job
// finishes the work.
TEST(SqueezoProcess, KilledMidJobKeepsTheOldTargetWhole) {
  QTemporaryDir dir;
  const QString source = dir.filePath("clip.avi");
  // Long enough that the last kill still falls inside the job on an idle
  // machine (a 20 s clip was encoded in under two seconds).
  ASSERT_TRUE(MakeVideo(source, "avi", 40, 640, 480));
  const QString target = dir.filePath("clip.rm");
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(testsupport::WriteFile(target, "old"));
    QProcess killed;
    ASSERT_TRUE(StartAndWaitForEncoder(killed, source, target));
    testsupport::WaitFor([] { return false; }, 200 + round * 700);
    killed.kill(); // SIGKILL; nothing when the job has ended by itself
    ASSERT_TRUE(Ended(killed));
    const QByteArray now = testsupport::ReadFile(target);
    EXPECT_TRUE(now == "old" || Probe(target).Format == "rm") << "round " << round;
  }
  // The killed jobs' encoders follow them a moment later; until then they
  // may still write a killed job's temporary file after the next job has
  // cleared the stale ones.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return testsupport::ProcessesUnder(dir.path()).isEmpty(); }, 15000));
  const TRun run = RunProgram(SqueezoPath(), {source, target, "-E"});
  ASSERT_TRUE(run.NormalExit) << run.Err.constData();
  EXPECT_EQ(Probe(target).Format, "rm");
  EXPECT_EQ(OtherFiles(dir.path(), {"clip.avi", "clip.rm"}), QStringList());
}

// "-E": the exit status tells a caller how the job ended (0 only on success),
// each fault a user is told about with its own status.
TEST(SqueezoProcess, ExitStatusTellsWhichFaultEndedTheJob) {
  if (!TSmallDisk::Available())
    GTEST_SKIP() << "a private mount needs root";
  QTemporaryDir dir;
  const QString video = dir.filePath("clip.avi");
  ASSERT_TRUE(MakeVideo(video, "avi", 4));
  const QString text = dir.filePath("notes.avi");
  ASSERT_TRUE(testsupport::WriteFile(text, "not a video"));
  enum class TDisk { Roomy, ReadOnly, Full };
  const struct {
    const char *name;
    QString source;
    TDisk disk;
    int exit;
  } cases[] = {
      {"encoded", video, TDisk::Roomy, 0},
      {"not media", text, TDisk::Roomy, 2},
      {"read-only target folder", video, TDisk::ReadOnly, 3},
      {"disk full", video, TDisk::Full, 4},
  };
  for (const auto &c : cases) {
    TSmallDisk disk(4 << 20);
    ASSERT_TRUE(disk.Mounted()) << c.name;
    if (c.disk == TDisk::Full) {
      ASSERT_TRUE(disk.Fill()) << c.name;
    }
    if (c.disk == TDisk::ReadOnly) {
      ASSERT_TRUE(disk.SetReadOnly(true)) << c.name;
    }
    const TRun run = RunProgram(SqueezoPath(), {c.source, disk.Path() + "out.rm", "-E", "-D"});
    ASSERT_TRUE(run.NormalExit) << c.name << ": " << run.Err.constData();
    EXPECT_EQ(run.ExitCode, c.exit) << c.name << ": " << run.Err.constData();
    EXPECT_EQ(QFileInfo::exists(c.source), c.exit != 0) << c.name << ": -D only after success";
    if (c.exit == 0) {
      EXPECT_EQ(Probe(disk.Path() + "out.rm").Format, "rm");
      ASSERT_TRUE(MakeVideo(video, "avi", 4));
    }
  }
}

// kill -9 of a whole job (Squeezo, the encoder and ffmpeg) leaves its hidden
// files; the next start of Squeezo, with no job of its own, removes them,
// while a job running in another folder keeps its files.
TEST(SqueezoProcess, StartClearsWhatAKilledJobLeftInAnyFolder) {
  QTemporaryDir killedDir, runningDir;
  const QString source = killedDir.filePath("long.avi");
  ASSERT_TRUE(MakeVideo(source, "avi", 40, 640, 480));
  const QString running = runningDir.filePath("long.avi");
  ASSERT_TRUE(QFile::copy(source, running));

  QProcess killed, busy;
  ASSERT_TRUE(StartAndWaitForEncoder(killed, source, killedDir.filePath("Video.rm")));
  ASSERT_TRUE(StartAndWaitForEncoder(busy, running, runningDir.filePath("Busy.rm")));
  // Stopped first, so that none of them cleans up as another one dies.
  const QList<qint64> job = testsupport::ProcessesUnder(killedDir.path());
  ASSERT_GE(job.size(), 2);
  for (const qint64 pid : job)
    ::kill(pid_t(pid), SIGSTOP);
  for (const qint64 pid : job)
    ::kill(pid_t(pid), SIGKILL);
  ASSERT_TRUE(Ended(killed));
  ASSERT_TRUE(testsupport::WaitFor(
      [&] { return testsupport::ProcessesUnder(killedDir.path()).isEmpty(); }, 15000));
  const QStringList left = OtherFiles(killedDir.path(), {"long.avi"});
  ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString(); // ours and the encoder's
  const QStringList busyFiles = OtherFiles(runningDir.path(), {"long.avi"});
  ASSERT_FALSE(busyFiles.isEmpty());

  QProcess next;
  next.start(SqueezoPath(), {});
  ASSERT_TRUE(next.waitForStarted(10000));
  EXPECT_TRUE(testsupport::WaitFor(
      [&] { return OtherFiles(killedDir.path(), {"long.avi"}).isEmpty(); }, 15000))
      << OtherFiles(killedDir.path(), {"long.avi"}).join(' ').toStdString();
  EXPECT_EQ(busy.state(), QProcess::Running);
  for (const QString &name : busyFiles)
    EXPECT_TRUE(QFileInfo::exists(runningDir.filePath(name))) << name.toStdString();
  next.terminate();
  ASSERT_TRUE(Ended(next));
  busy.terminate();
  ASSERT_TRUE(Ended(busy));
  EXPECT_EQ(OtherFiles(runningDir.path(), {"long.avi"}), QStringList());
  EXPECT_EQ(QDir(kStateHome + "/Squeezo/jobs").entryList(QDir::Files | QDir::Hidden),
            QStringList());
}
