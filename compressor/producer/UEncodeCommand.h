// The ffmpeg and ffprobe calls of the encoder adapter, apart from the process
// handling so tests and the benchmark use exactly the same options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace producer {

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
