// TCompressJob with the real adapter and ffmpeg on generated AVI, MPEG-1/2
// and VCD files; failures, replacement of the target and cancelling.
#include "CompressorTestSupport.h"
#include "PlatFs.h"
#include "PlatNames.h"
#include "TCompressJob.h"
#include "TestSupport.h"
#include "UCompress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace compressortest;
using TOutcome = TCompressJob::TOutcome;

namespace {

struct TResult {
  bool Ended = false;
  TOutcome Outcome = TOutcome::Failed;
  QList<int> Progress;
};

// Runs one job on the event loop and collects what it reported.
TResult RunJob(const QString &encoder, const QString &source, const QString &target,
               bool deleteSource, int timeoutMs = 120000) {
  TResult r;
  TCompressJob job;
  QObject::connect(&job, &TCompressJob::Progress, [&](int p) { r.Progress << p; });
  QObject::connect(&job, &TCompressJob::Finished, [&](TOutcome o) {
    r.Ended = true;
    r.Outcome = o;
  });
  job.Start(encoder, source, target, deleteSource);
  EXPECT_FALSE(r.Ended) << "the result must come from the event loop";
  testsupport::WaitFor([&] { return r.Ended; }, timeoutMs);
  return r;
}

} // namespace

TEST(CompressJob, EncodesEveryInputKind) {
  struct Case {
    const char *kind;
    const char *name;
    bool deleteSource;
  };
  const Case cases[] = {
      {"avi", "Camera 2026.AVI", true}, {"mpg", "mpeg2 program.mpg", false},
      {"mpeg1", "mpeg1.mpeg", true},    {"dat", "AVSEQ01.DAT", true},
      {"mp4", "phone clip.mp4", false}, {"mkv", "download.mkv", true},
  };
  for (const Case &c : cases) {
    QTemporaryDir dir;
    const QString source = dir.filePath(c.name);
    ASSERT_TRUE(MakeVideo(source, c.kind, 4)) << c.kind;
    const double sourceDuration = Probe(source).Duration;
    const QString target = dir.filePath("Result.rm");

    const TResult r = RunJob(ProducerPath(), source, target, c.deleteSource);
    ASSERT_TRUE(r.Ended) << c.kind;
    EXPECT_EQ(r.Outcome, TOutcome::Completed) << c.kind;
    const TProbe out = Probe(target);
    EXPECT_EQ(out.Format, "rm") << c.kind;
    EXPECT_FALSE(out.VideoCodec.isEmpty()) << c.kind;
    EXPECT_NEAR(out.Duration, sourceDuration, 0.5) << c.kind;
    EXPECT_EQ(QFileInfo::exists(source), !c.deleteSource) << c.kind;
    ASSERT_FALSE(r.Progress.isEmpty()) << c.kind;
    EXPECT_EQ(r.Progress.last(), 100) << c.kind;
    QStringList keep = {"Result.rm"};
    if (!c.deleteSource)
      keep << c.name;
    EXPECT_EQ(OtherFiles(dir.path(), keep), QStringList()) << c.kind;
  }
}

TEST(CompressJob, ExistingTargetIsReplacedOnlyByAFinishedEncoding) {
  QTemporaryDir dir;
  const QString target = dir.filePath("out.rm");
  const QString bad = dir.filePath("notes.avi");
  ASSERT_TRUE(testsupport::WriteFile(bad, "not a video at all"));
  ASSERT_TRUE(testsupport::WriteFile(target, "old target"));

  TResult r = RunJob(ProducerPath(), bad, target, true);
  EXPECT_EQ(r.Outcome, TOutcome::Failed);
  EXPECT_EQ(testsupport::ReadFile(target), "old target");
  EXPECT_TRUE(QFileInfo::exists(bad)) << "a failed encoding keeps the source";
  EXPECT_EQ(OtherFiles(dir.path(), {"out.rm", "notes.avi"}), QStringList());

  const QString good = dir.filePath("good.avi");
  ASSERT_TRUE(MakeVideo(good, "avi", 2));
  r = RunJob(ProducerPath(), good, target, false);
  EXPECT_EQ(r.Outcome, TOutcome::Completed);
  EXPECT_EQ(Probe(target).Format, "rm");
}

TEST(CompressJob, EncodersThatFailOrWriteNothingAreFailures) {
  QTemporaryDir dir;
  const QString source = dir.filePath("in.avi");
  ASSERT_TRUE(testsupport::WriteFile(source, "source bytes"));
  const QString target = dir.filePath("out.rm");
  struct Case {
    const char *name;
    QString encoder;
    QString target;
  };
  const Case cases[] = {
      {"exits 0 without output", "/bin/true", target},
      {"exits 1", "/bin/false", target},
      {"cannot be started", dir.filePath("no-encoder"), target},
      {"target folder missing", ProducerPath(), dir.filePath("none/out.rm")},
      {"empty target", ProducerPath(), QString()},
      // encoding a file onto itself would destroy it (and -D the result)
      {"target is the source", ProducerPath(), source},
  };
  for (const Case &c : cases) {
    const TResult r = RunJob(c.encoder, source, c.target, true);
    ASSERT_TRUE(r.Ended) << c.name;
    EXPECT_EQ(r.Outcome, TOutcome::Failed) << c.name;
    EXPECT_EQ(testsupport::ReadFile(source), "source bytes") << c.name;
    EXPECT_FALSE(QFileInfo::exists(target)) << c.name;
    EXPECT_EQ(OtherFiles(dir.path(), {"in.avi"}), QStringList()) << c.name;
  }
}

TEST(CompressJob, EventLoopRunsDuringEncodingAndCancelKeepsEverything) {
  QTemporaryDir dir;
  const QString source = dir.filePath("long.mpg");
  ASSERT_TRUE(MakeVideo(source, "mpeg1", 40, 640, 480));
  const QString target = dir.filePath("long.rm");
  ASSERT_TRUE(testsupport::WriteFile(target, "old target"));

  TCompressJob job;
  QList<int> progress;
  QList<TOutcome> outcomes;
  QObject::connect(&job, &TCompressJob::Progress, [&](int p) { progress << p; });
  QObject::connect(&job, &TCompressJob::Finished, [&](TOutcome o) { outcomes << o; });
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(10);
  job.Start(ProducerPath(), source, target, true);
  ASSERT_TRUE(job.Running());
  // Progress arrives while timers keep firing: nothing blocks the loop.
  ASSERT_TRUE(
      testsupport::WaitFor([&] { return progress.size() >= 2 || !outcomes.isEmpty(); }, 60000));
  ASSERT_TRUE(outcomes.isEmpty()) << "encoding ended before it could be cancelled";
  EXPECT_GT(ticks, 3);
  EXPECT_GT(progress.last(), 0);

  job.Cancel();
  EXPECT_EQ(outcomes, QList<TOutcome>({TOutcome::Cancelled}));
  EXPECT_FALSE(job.Running());
  EXPECT_TRUE(QFileInfo::exists(source));
  EXPECT_EQ(testsupport::ReadFile(target), "old target");
  EXPECT_EQ(OtherFiles(dir.path(), {"long.mpg", "long.rm"}), QStringList());
}

// An encoder that does not end when asked is killed once the grace time
// has run out; the job's files go as on any cancel.
TEST(CompressJob, CancelKillsAnEncoderThatIgnoresTheRequest) {
  QTemporaryDir dir;
  const QString encoder = dir.filePath("stubborn");
  const QString pidFile = dir.filePath("pid");
  ASSERT_TRUE(testsupport::WriteFile(encoder, "#!/bin/sh\ntrap '' TERM\necho $$ > '" +
                                                  pidFile.toUtf8() +
                                                  "'\nwhile :; do sleep 0.05; done\n"));
  QFile::setPermissions(encoder, QFile::permissions(encoder) | QFile::ExeOwner);
  const QString source = dir.filePath("in.avi");
  ASSERT_TRUE(testsupport::WriteFile(source, "source bytes"));
  TCompressJob job;
  job.SetCancelTimes(100, 2000);
  QList<TOutcome> outcomes;
  QObject::connect(&job, &TCompressJob::Finished, [&](TOutcome o) { outcomes << o; });
  job.Start(encoder, source, dir.filePath("out.rm"), true);
  ASSERT_TRUE(testsupport::WaitFor([&] { return QFileInfo(pidFile).size() > 0; }));
  const pid_t pid = testsupport::ReadFile(pidFile).trimmed().toInt();
  ASSERT_GT(pid, 0);
  job.Cancel();
  EXPECT_EQ(outcomes, QList<TOutcome>({TOutcome::Cancelled}));
  EXPECT_NE(::kill(pid, 0), 0) << "the encoder still runs";
  EXPECT_EQ(testsupport::ReadFile(source), "source bytes");
  EXPECT_EQ(OtherFiles(dir.path(), {"stubborn", "pid", "in.avi"}), QStringList());
}

// Temporary files of killed jobs beside a target: only the unlocked ones of
// that target go; a job writing right now (its lock held), other targets'
// files, links and folders stay.
TEST(CompressJob, StartRemovesOnlyStaleTemporariesOfItsTarget) {
  QTemporaryDir dir;
  const QString target = dir.filePath("out.rm");
  const QStringList stale = {".out.rm.AbC123.rm", "..out.rm.AbC123.rm.XyZ789.rm"};
  const QStringList kept = {".out.rm.Lock01.rm", ".other.rm.AbC123.rm", ".out.rm.short.rm",
                            "out.rm.AbC123.rm",  ".out.rm.AbC123.rmx",  "notes.txt"};
  for (const QString &name : stale + kept)
    ASSERT_TRUE(testsupport::WriteFile(dir.filePath(name), "partial"));
  ASSERT_TRUE(QFile::link(dir.filePath("notes.txt"), dir.filePath(".out.rm.Link01.rm")));
  ASSERT_TRUE(QDir(dir.path()).mkdir(".out.rm.Dir001.rm"));
  // Another job's file, locked as its writer holds it.
  const int busy = ::open(QFile::encodeName(dir.filePath(".out.rm.Lock01.rm")), O_RDONLY);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);

  const QString source = dir.filePath("in.avi");
  ASSERT_TRUE(MakeVideo(source, "avi", 2));
  const TResult r = RunJob(ProducerPath(), source, target, false);
  ASSERT_TRUE(r.Ended);
  EXPECT_EQ(r.Outcome, TOutcome::Completed);
  QStringList expected = kept;
  expected << ".out.rm.Link01.rm"
           << "in.avi"
           << "out.rm";
  expected.sort();
  QStringList present =
      QDir(dir.path())
          .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  present.removeAll(".out.rm.Dir001.rm");
  present.sort();
  EXPECT_EQ(present, expected);
  EXPECT_TRUE(QFileInfo(dir.filePath(".out.rm.Dir001.rm")).isDir());
  ::close(busy);
  // Once its writer is gone the file is stale too.
  EXPECT_EQ(RemoveStaleTemporaries(target), 1);
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(".out.rm.Lock01.rm")));
}

// The record of running jobs: a job notes its target while it runs and
// removes the note when it ends; a start clears what killed jobs (their notes
// unlocked) left beside their targets, in any folder, and leaves running jobs
// alone: their notes, and their files even where a dead job had the same
// target.
TEST(CompressJob, RecordsOfKilledJobsLetAStartClearTheirFiles) {
  QTemporaryDir state, a, b, c;
  const QString records = state.filePath("jobs/");
  // Jobs killed in two folders: their notes stay, unlocked.
  const auto killedJob = [&](const QString &target) {
    QString record;
    const int fd = BeginJobRecord(records, target, record);
    ASSERT_GE(fd, 0);
    ::close(fd);
  };
  killedJob(a.filePath("out.rm"));
  killedJob(b.filePath("Clip 1.rm"));
  killedJob(c.filePath("live.rm"));
  ASSERT_TRUE(testsupport::WriteFile(records + "job.Empty1", "")); // killed before it wrote
  ASSERT_TRUE(testsupport::WriteFile(records + "notes", a.filePath("keep.txt").toUtf8()));
  for (const char *name : {".out.rm.AbC123.rm", "..out.rm.AbC123.rm.XyZ789.rm"})
    ASSERT_TRUE(testsupport::WriteFile(a.filePath(name), "partial"));
  ASSERT_TRUE(testsupport::WriteFile(a.filePath(".other.rm.AbC123.rm"), "not of that target"));
  ASSERT_TRUE(testsupport::WriteFile(b.filePath(".Clip 1.rm.QwE456.rm"), "partial"));
  // A job running now for the target of the killed one in c.
  QString liveTemp, liveRecord;
  const int liveFile = CreateLockedTempBeside(c.filePath("live.rm"), liveTemp);
  ASSERT_GE(liveFile, 0);
  const int liveNote = BeginJobRecord(records, c.filePath("live.rm"), liveRecord);
  ASSERT_GE(liveNote, 0);

  EXPECT_EQ(RemoveLeftoversOfKilledJobs(records), 3);
  EXPECT_EQ(OtherFiles(a.path(), {}), QStringList({".other.rm.AbC123.rm"}));
  EXPECT_EQ(OtherFiles(b.path(), {}), QStringList());
  EXPECT_EQ(OtherFiles(c.path(), {}), QStringList({QFileInfo(liveTemp).fileName()}));
  EXPECT_EQ(OtherFiles(records, {}), QStringList({QFileInfo(liveRecord).fileName(), "notes"}));
  EndJobRecord(liveNote, liveRecord);
  ::close(liveFile);
  EXPECT_EQ(OtherFiles(records, {}), QStringList({"notes"}));

  // A real job notes its target while it runs, and nothing once it ended.
  const QString source = a.filePath("in.avi");
  ASSERT_TRUE(MakeVideo(source, "avi", 2));
  TCompressJob job;
  job.SetRecordFolder(records);
  QStringList whileRunning;
  QByteArray noted;
  QObject::connect(&job, &TCompressJob::Progress, [&] {
    if (!whileRunning.isEmpty())
      return;
    whileRunning = OtherFiles(records, {"notes"});
    if (whileRunning.size() == 1)
      noted = testsupport::ReadFile(records + whileRunning[0]);
  });
  bool ended = false;
  QObject::connect(&job, &TCompressJob::Finished, [&] { ended = true; });
  job.Start(ProducerPath(), source, a.filePath("new.rm"), false);
  ASSERT_TRUE(testsupport::WaitFor([&] { return ended; }, 120000));
  EXPECT_EQ(job.Fault(), TCompressFault::None);
  ASSERT_EQ(whileRunning.size(), 1);
  EXPECT_EQ(noted, QFile::encodeName(a.filePath("new.rm")));
  EXPECT_EQ(OtherFiles(records, {}), QStringList({"notes"}));
}

// A target name near the file-name limit: the temporary names beside it must
// fit too, and the stale ones of such a target are still found.
TEST(CompressJob, LongTargetNamesWork) {
  const char32_t clapper = U'\U0001F3AC'; // four bytes, two UTF-16 units
  QString fourByte;
  for (int i = 0; i < 62; ++i)
    fourByte += QString::fromUcs4(&clapper, 1);
  const QString names[] = {
      QString(81, QChar(u'视')) + QStringLiteral(".rm"),      // 246 bytes
      QString(251, QLatin1Char('a')) + QStringLiteral(".rm"), // 254 bytes
      fourByte + QStringLiteral("x.rm"),                      // 252 bytes
  };
  QTemporaryDir dir;
  const QString source = dir.filePath("in.avi");
  ASSERT_TRUE(MakeVideo(source, "avi", 1));
  for (const QString &name : names) {
    SCOPED_TRACE(QFile::encodeName(name).size());
    const QString target = dir.filePath(name);
    const TResult r = RunJob(ProducerPath(), source, target, false);
    ASSERT_TRUE(r.Ended);
    EXPECT_EQ(r.Outcome, TOutcome::Completed);
    EXPECT_EQ(Probe(target).Format, "rm");
    EXPECT_EQ(OtherFiles(dir.path(), {"in.avi", name}), QStringList());

    // What a killed job for this target leaves behind.
    QString stale;
    const int fd = CreateLockedTempBeside(target, stale);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(RemoveStaleTemporaries(target), 1);
    EXPECT_FALSE(QFileInfo::exists(stale));
    QFile::remove(target);
  }
}

// Names made on Windows (GBK, not UTF-8): the source is read, the result
// lands under the target's own bytes, the source is deleted (-D), and the
// stale temporaries of such a target are found.
TEST(CompressJob, NamesThatAreNotUtf8KeepTheirBytes) {
  QTemporaryDir dir;
  const QByteArray folder = QFile::encodeName(dir.path()) + "/\xCA\xD3\xC6\xB5/"; // 视频
  ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
  const QString plain = dir.filePath("in.avi");
  ASSERT_TRUE(MakeVideo(plain, "avi", 1));
  const QByteArray source = folder + "\xD6\xD0\xCE\xC4.avi";
  const QByteArray target = folder + "\xBD\xE1\xB9\xFB.rm"; // 结果
  ASSERT_EQ(::rename(QFile::encodeName(plain).constData(), source.constData()), 0);

  const TResult r =
      RunJob(ProducerPath(), plat::NameFromBytes(source), plat::NameFromBytes(target), true);
  ASSERT_TRUE(r.Ended);
  EXPECT_EQ(r.Outcome, TOutcome::Completed);
  struct stat st {};
  ASSERT_EQ(::stat(target.constData(), &st), 0);
  EXPECT_GT(st.st_size, 0);
  EXPECT_NE(::stat(source.constData(), &st), 0) << "the source is deleted";
  std::vector<plat::DirEntry> entries;
  ASSERT_TRUE(plat::ReadFolder(plat::NameFromBytes(folder), entries));
  ASSERT_EQ(entries.size(), 1u) << "no temporary file left";
  EXPECT_EQ(entries[0].name, target.mid(folder.size()));

  QString stale;
  const int fd = CreateLockedTempBeside(plat::NameFromBytes(target), stale);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(plat::NameToBytes(stale).startsWith(folder + ".\xBD\xE1\xB9\xFB.rm."));
  ::close(fd);
  EXPECT_EQ(RemoveStaleTemporaries(plat::NameFromBytes(target)), 1);
  EXPECT_FALSE(plat::PathExists(stale));
  ::unlink(target.constData());
  ::rmdir(folder.constData()); // Qt's own removal cannot reach such a name
}
