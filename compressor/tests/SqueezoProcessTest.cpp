// The unattended job as the player starts it: Squeezo as a real process with
// source, target, -E and -D, on the X display test.sh provides.
#include "CompressorTestSupport.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace compressortest;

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
