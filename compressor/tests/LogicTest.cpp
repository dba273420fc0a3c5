// Squeezo's rules without processes: command line, progress lines, success.
#include "TestSupport.h"
#include "UCompress.h"
#include "UEncodeCommand.h"

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>

// Two arguments are the least that make a job: the first is the source, the second the target.
// Switches are looked for among all arguments, those two included, so "a.avi -d" has the target
// "-d" and also sets DeleteSource. A switch must match as a whole, which is why "-ED" sets neither
// flag, and unknown ones such as "-x" are passed over.
TEST(CompressArgs, TableOfCommandLines) {
  struct Case {
    QStringList args;
    bool hasJob;
    QString source, target;
    bool autoExit, deleteSource;
  };
  const Case cases[] = {
      {{}, false, "", "", false, false},
      // one argument: empty window, switches ignored
      {{"/Rec/In.avi"}, false, "", "", false, false},
      {{"-E"}, false, "", "", false, false},
      // paths exactly as given (mixed case, blanks), switches in any case
      {{"/Rec/In File.AVI", "/Out/Mixed.Rm", "-e", "-D"},
       true,
       "/Rec/In File.AVI",
       "/Out/Mixed.Rm",
       true,
       true},
      {{"a.avi", "b.rm", "-D"}, true, "a.avi", "b.rm", false, true},
      {{"a.avi", "b.rm", "-x", "-E"}, true, "a.avi", "b.rm", true, false},
      // a switch in the first two places counts as a switch and as a path
      {{"-E", "b.rm"}, true, "-E", "b.rm", true, false},
      {{"a.avi", "-d"}, true, "a.avi", "-d", false, true},
      {{"a.avi", "b.rm", "-ED"}, true, "a.avi", "b.rm", false, false},
  };
  for (const Case &c : cases) {
    const TCompressArgs a = ParseCompressArgs(c.args);
    const QString row = c.args.join(' ');
    EXPECT_EQ(a.HasJob, c.hasJob) << row.toStdString();
    EXPECT_EQ(a.Source, c.source) << row.toStdString();
    EXPECT_EQ(a.Target, c.target) << row.toStdString();
    EXPECT_EQ(a.AutoExit, c.autoExit) << row.toStdString();
    EXPECT_EQ(a.DeleteSource, c.deleteSource) << row.toStdString();
  }
}

// EncoderPathIn appends to a folder that already ends in a slash. The quotes in the expected list
// are part of the file name, so nothing may be escaped or split on the way to the encoder.
TEST(CompressArgs, EncoderCallIsAnArgumentList) {
  EXPECT_EQ(EncoderPathIn("/opt/vidora/"), "/opt/vidora/Tools/producer");
  // a name with blanks and quotes stays one argument
  EXPECT_EQ(EncoderArguments("/a b/\"x\".avi", "/c d/y.rm"),
            QStringList({"-i", "/a b/\"x\".avi", "-o", "/c d/y.rm"}));
}

// With both paths missing the answer is NoEncoder, which fixes the order of the two checks. A
// folder in either place counts as missing, so a check that a path merely exists would not be
// enough.
TEST(CompressArgs, StartChecksTheEncoderFirstThenTheSource) {
  QTemporaryDir dir;
  const QString file = dir.filePath("file");
  ASSERT_TRUE(testsupport::WriteFile(file, "x"));
  const QString missing = dir.filePath("missing");
  const struct {
    QString encoder, source;
    TJobCheck check;
  } cases[] = {
      {missing, missing, TJobCheck::NoEncoder}, {dir.path(), file, TJobCheck::NoEncoder},
      {file, missing, TJobCheck::NoSource},     {file, dir.path(), TJobCheck::NoSource},
      {file, file, TJobCheck::Ready},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CheckCompressJob(c.encoder, c.source), c.check)
        << c.encoder.toStdString() << " " << c.source.toStdString();
}

// -1 means that a line carries no usable progress. The word is case-sensitive, the number must lie
// in 0 to 100, and a trailing LF or CRLF is accepted because lines may arrive with their ends
// still on.
TEST(ProgressLines, TableOfLines) {
  const std::pair<QByteArray, int> cases[] = {
      {"PROGRESS 0", 0},    {"PROGRESS 42\n", 42}, {"PROGRESS 100\r\n", 100},
      {"PROGRESS 101", -1}, {"PROGRESS -1", -1},   {"PROGRESS x", -1},
      {"progress 5", -1},   {"PROGRESS", -1},      {"", -1},
      {"frame=12", -1},
  };
  for (const auto &[line, value] : cases)
    EXPECT_EQ(ParseProgressLine(line), value) << line.constData();
  // The same -1 is valid input here and gives the text without a percentage.
  EXPECT_EQ(CompressingText(-1), "正在压缩。。。");
  EXPECT_EQ(CompressingText(42), "正在压缩。。。42%");
}

// Exit status, normal end and file content must all be right; each false case breaks just one of
// them. The folder row matters because a folder can report a size above zero, so size alone does
// not prove that a result was written.
TEST(EncodingSucceeded, NeedsExitZeroAndANonEmptyFile) {
  QTemporaryDir dir;
  const QString full = dir.filePath("full.rm");
  const QString empty = dir.filePath("empty.rm");
  ASSERT_TRUE(testsupport::WriteFile(full, "data"));
  ASSERT_TRUE(testsupport::WriteFile(empty, ""));
  EXPECT_TRUE(EncodingSucceeded(true, 0, full));
  EXPECT_FALSE(EncodingSucceeded(true, 1, full));
  EXPECT_FALSE(EncodingSucceeded(false, 0, full)); // crashed
  EXPECT_FALSE(EncodingSucceeded(true, 0, empty));
  EXPECT_FALSE(EncodingSucceeded(true, 0, dir.filePath("missing.rm")));
  EXPECT_FALSE(EncodingSucceeded(true, 0, dir.path())); // a folder
}

TEST(AdapterLines, FfmpegProgressAndDuration) {
  // Positions are measured against this total: 2,500,000 of 10,000,000 microseconds is 25 percent.
  // out_time_ms is in microseconds too, despite its name, so 5,000,000 gives 50. A negative
  // position counts as 0, and reaching or passing the end gives 99, so 100 never comes from a
  // position.
  const int64_t tenSeconds = 10'000'000;
  const std::pair<std::string, int> lines[] = {
      {"out_time_us=0", 0},
      {"out_time_us=2500000", 25},
      {"out_time_ms=5000000", 50},
      {"out_time_us=10000000", 99},
      {"out_time_us=99000000", 99},
      {"out_time_us=-40000", 0},
      {"out_time=00:00:05.000", -1},
      {"progress=end", -1},
      {"out_time_us=N/A", -1},
      // past what 100 times the position can hold (once overflowed)
      {"out_time_us=9223372036854775807", 99},
  };
  for (const auto &[line, pct] : lines)
    EXPECT_EQ(producer::ProgressPercent(line, tenSeconds), pct) << line;
  EXPECT_EQ(producer::ProgressPercent("out_time_us=2500000", -1), -1); // duration unknown
  // The position is just under half of INT64_MAX. Multiplying it by 100 would overflow, and the
  // expected answer is 50, not a truncated 49.
  EXPECT_EQ(producer::ProgressPercent("out_time_us=4611686018427387903", INT64_MAX), 50);

  // Durations come back in microseconds: 00:01:02.50 is 62.5 seconds, so 62,500,000. Only [info]
  // lines count, and -1 stands for a duration that is absent, N/A or too large. 4294967295 hours
  // would be about 1.5e19 microseconds, above the int64_t limit of about 9.2e18.
  const std::pair<std::string, int64_t> durations[] = {
      {"[info]   Duration: 00:01:02.50, start: 0.000000, bitrate: 3151 kb/s", 62'500'000},
      {"[info]   Duration: 01:00:00.00, start: 0.5", 3600'000'000},
      {"[info]   Duration: N/A, start: 0.000000, bitrate: N/A", -1},
      {"[info]   Stream #0:0: Video: mpeg4", -1},
      {"[error] Duration: 00:00:01.00", -1},                    // not ffmpeg's input summary
      {"[info]   Duration: 4294967295:00:00.00, start: 0", -1}, // no microsecond count holds it
      {"", -1},
  };
  for (const auto &[line, us] : durations)
    EXPECT_EQ(producer::ParseLogDurationUs(line), us) << line;

  // The level decides, not the wording: warning, error and fatal are problems, info is not. The
  // level tag may follow a component tag such as "[mpeg4 @ ...]", so looking only at the first
  // bracket would miss the second row. A line with no level is no problem line.
  const std::pair<std::string, bool> problems[] = {
      {"[error] in.avi: Invalid data found when processing input", true},
      {"[mpeg4 @ 0x55d0c1a2b2c0] [warning] ac-tex damaged at 3 4", true},
      {"[fatal] Conversion failed", true},
      {"[info] Input #0, avi, from 'in.avi':", false},
      {"[mpeg4 @ 0x55d0c1a2b2c0] [info] something", false},
      {"[error] x", true},
      {"plain text", false},
  };
  for (const auto &[line, problem] : problems)
    EXPECT_EQ(producer::IsProblemLogLine(line), problem) << line;
}

TEST(AdapterLines, PathsGoThroughTheFileProtocol) {
  // Without the "file:" prefix ffmpeg would read "pipe:0" as its standard input. A relative name
  // is first made absolute from the current folder, and the output must be the last argument.
  const auto args = producer::FfmpegArguments("pipe:0", "/t/-y.rm");
  const QString cwd = QDir::currentPath();
  EXPECT_NE(std::find(args.begin(), args.end(), "file:" + cwd.toStdString() + "/pipe:0"),
            args.end());
  EXPECT_EQ(args.back(), "file:/t/-y.rm");
}

// ffmpeg's log lines as ffmpeg 5 writes them on the three faults a user is
// told about; a damaged frame or a warning is none of them.
TEST(AdapterLines, LogLinesTellTheFault) {
  using producer::TLogFault;
  // Both names carry the "file:" prefix because ffmpeg's messages repeat the names it was given.
  // "Invalid data found" means NotMedia only when it is said of the source itself; a decoder
  // reporting the same words for one stream, or a line about another file, gives None. Write
  // errors may name no file at all, as the av_interleaved_write_frame rows show, so there the
  // error text decides between DiskFull and OutputFailed.
  const std::string src = "file:/v/in.avi", out = "file:/v/.out.rm.AbC123.rm";
  const std::pair<std::string, TLogFault> lines[] = {
      {"[error] file:/v/in.avi: Invalid data found when processing input", TLogFault::NotMedia},
      {"[fatal] Stream map '0:v:0' matches no streams.", TLogFault::NotMedia},
      {"[mpeg4 @ 0x5600] [error] Error while decoding stream #0:0: Invalid data found when "
       "processing input",
       TLogFault::None},
      {"[error] file:/v/other.avi: Invalid data found when processing input", TLogFault::None},
      {"[warning] file:/v/in.avi: Invalid data found when processing input", TLogFault::None},
      {"[error] Error writing trailer of file:/v/.out.rm.AbC123.rm: No space left on device",
       TLogFault::DiskFull},
      {"[rm @ 0x5600] [error] av_interleaved_write_frame(): No space left on device",
       TLogFault::DiskFull},
      {"[error] Error closing file file:/v/.out.rm.AbC123.rm: Disk quota exceeded",
       TLogFault::DiskFull},
      {"[error] Error writing trailer of file:/v/.out.rm.AbC123.rm: Input/output error",
       TLogFault::OutputFailed},
      {"[fatal] av_interleaved_write_frame(): Input/output error", TLogFault::OutputFailed},
      {"[info] Output #0, rm, to 'file:/v/.out.rm.AbC123.rm':", TLogFault::None},
      {"No space left on device", TLogFault::None}, // no level: not ffmpeg's log
  };
  for (const auto &[line, fault] : lines)
    EXPECT_EQ(producer::ClassifyLogLine(line, src, out), fault) << line;
}

// What the user and a caller learn of each fault: the status line after
// "压缩时发生错误，压缩停止", Squeezo's exit status, and where the faults come
// from (the adapter's exit status, an errno of our own steps).
TEST(CompressFaults, TextsAndExitStatuses) {
  const QString failed = "压缩时发生错误，压缩停止";
  // The encoder's status and Squeezo's exit status are separate numberings: a full disk is 5 from
  // the encoder but 4 from Squeezo. An error of 0 marks a fault that has no errno in this table,
  // and the loop then skips FaultOfErrno.
  const struct {
    TCompressFault fault;
    QString text;
    int exit;
    int encoderStatus;
    int error;
  } cases[] = {
      {TCompressFault::NotMedia, failed + "（源文件不是可以压缩的视频文件）", 2, 3, 0},
      {TCompressFault::TargetNotWritable, failed + "（无法写入压缩文件所在的文件夹）", 3, 4, EROFS},
      {TCompressFault::DiskFull, failed + "（磁盘空间不足）", 4, 5, ENOSPC},
      {TCompressFault::Other, failed, 1, 1, EIO},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(FailureText(c.fault), c.text);
    EXPECT_EQ(int(ExitFor(false, c.fault)), c.exit) << c.exit;
    EXPECT_EQ(FaultOfEncoderStatus(c.encoderStatus), c.fault) << c.encoderStatus;
    if (c.error != 0) {
      EXPECT_EQ(FaultOfErrno(c.error), c.fault) << c.error;
    }
  }
  // ENOENT belongs here too: when a target is created, a missing folder is as unusable as a
  // forbidden one.
  for (int error : {EACCES, EPERM, ENOENT})
    EXPECT_EQ(FaultOfErrno(error), TCompressFault::TargetNotWritable) << error;
  EXPECT_EQ(FaultOfErrno(EDQUOT), TCompressFault::DiskFull);
  EXPECT_EQ(FaultOfEncoderStatus(0), TCompressFault::None);
  // Encoders of another make: any other status is just a failure.
  EXPECT_EQ(FaultOfEncoderStatus(2), TCompressFault::Other);
  EXPECT_EQ(FaultOfEncoderStatus(77), TCompressFault::Other);
  EXPECT_EQ(int(ExitFor(true, TCompressFault::None)), 0);
}
