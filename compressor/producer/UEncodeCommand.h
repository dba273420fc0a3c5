// The ffmpeg and ffprobe calls of the encoder adapter, apart from the process
// handling so tests and the benchmark use exactly the same options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace producer {

// The adapter's exit statuses: Squeezo tells the user which fault ended a job.
enum TExitStatus : int {
  kEncoded = 0,
  kFailed = 1,            // any other fault
  kUsage = 2,             // not called as "-i SOURCE -o TARGET"
  kNotMedia = 3,          // the source holds no video ffmpeg can read
  kTargetNotWritable = 4, // no file can be made in the target's folder
  kDiskFull = 5           // the target's file system ran out of space
};

// The exit status for the errno of a failed step on the target's folder.
int StatusOfErrno(int error);

// What a line of ffmpeg's log says about the job, for the input sourceUrl and
// the output targetUrl as FfmpegArguments names them ("file:" + path).
enum class TLogFault {
  None,
  NotMedia,     // the input could not be read as media, or it has no video
  OutputFailed, // writing the output failed (ffmpeg 5 may still exit 0)
  DiskFull      // writing failed for want of space
};
TLogFault ClassifyLogLine(const std::string &line, const std::string &sourceUrl,
                          const std::string &targetUrl);

// ffmpeg's argument list (without the program name) that encodes source into
// a RealMedia file at target: RealVideo 2.0 and AC-3, as the rm muxer takes
// them, with progress lines on standard output. Paths go through the "file:"
// protocol so no file name is taken for another protocol or an option. The
// log on standard error carries a level prefix per line ("[info] ...").
std::vector<std::string> FfmpegArguments(const std::string &source, const std::string &target);

// The source duration from ffmpeg's log line "[info]   Duration: 00:01:02.50,
// ..." in microseconds; -1 for other lines and an unknown duration ("N/A").
int64_t ParseLogDurationUs(const std::string &line);

// Whether a line of ffmpeg's log reports a problem (warning level or worse)
// and so belongs on the adapter's standard error.
bool IsProblemLogLine(const std::string &line);

// One line of ffmpeg's -progress output: the percentage reached, 0-99 (100 is
// reported only once the target is in place), or -1 when the line carries no
// position or the duration is unknown.
int ProgressPercent(const std::string &line, int64_t durationUs);

// A path as given, made absolute against the working folder.
std::string AbsolutePath(const std::string &path);

} // namespace producer
