#include "UEncodeCommand.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace producer {

std::string AbsolutePath(const std::string &path) {
  if (!path.empty() && path[0] == '/')
    return path;
  std::string cwd(4096, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE)
      return path;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(cwd.find('\0'));
  return cwd + (cwd.back() == '/' ? "" : "/") + path;
}

std::vector<std::string> FfmpegArguments(const std::string &source, const std::string &target) {
  return {"-nostdin", "-hide_banner",
          // the input summary gives the duration; the level prefix tells problems apart
          "-loglevel", "level+info", "-nostats", "-progress", "pipe:1", "-stats_period", "0.25",
          // only local files, also for playlists or references inside the source
          "-protocol_whitelist", "file", "-i", "file:" + AbsolutePath(source),
          // the first video stream is required, the first audio stream taken when present
          "-map", "0:v:0", "-map", "0:a:0?", "-sn", "-dn",
          // RealVideo 2.0 needs sizes in multiples of 4
          "-vf", "scale=trunc(iw/4)*4:trunc(ih/4)*4,format=yuv420p", "-c:v", "rv20", "-b:v", "800k",
          "-c:a", "ac3", "-b:a", "96k", "-ar", "44100", "-ac", "2", "-f", "rm", "-y",
          "file:" + AbsolutePath(target)};
}

int64_t ParseLogDurationUs(const std::string &line) {
  static const std::string key = "Duration: ";
  if (line.rfind("[info]", 0) != 0)
    return -1;
  const size_t at = line.find(key);
  if (at == std::string::npos)
    return -1;
  unsigned hours = 0, minutes = 0;
  double seconds = 0;
  if (std::sscanf(line.c_str() + at + key.size(), "%u:%u:%lf", &hours, &minutes, &seconds) != 3)
    return -1;
  const double total = hours * 3600.0 + minutes * 60.0 + seconds;
  // Beyond about 290,000 years no microsecond count holds it: no real duration.
  return total > 0 && total < 9e12 ? int64_t(total * 1e6) : -1;
}

namespace {

// Splits "[mpeg4 @ 0x5600] [warning] text" into its level ("[warning]") and
// its text; the level follows the context prefixes. False without a level.
bool SplitLogLine(const std::string &line, std::string &level, std::string &text) {
  size_t at = 0;
  while (line.compare(at, 1, "[") == 0) {
    const size_t close = line.find("] ", at);
    if (close == std::string::npos)
      break;
    const std::string tag = line.substr(at, close + 1 - at);
    if (tag.find(" @ ") == std::string::npos) {
      level = tag;
      text = line.substr(close + 2);
      return true;
    }
    at = close + 2;
  }
  return false;
}

bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

} // namespace

bool IsProblemLogLine(const std::string &line) {
  std::string level, text;
  return SplitLogLine(line, level, text) &&
         (level == "[warning]" || level == "[error]" || level == "[fatal]" || level == "[panic]");
}

int StatusOfErrno(int error) {
  switch (error) {
  case ENOSPC:
  case EDQUOT:
    return kDiskFull;
  case EACCES:
  case EPERM:
  case EROFS:
  case ENOENT:
  case ENOTDIR:
    return kTargetNotWritable;
  default:
    return kFailed;
  }
}

TLogFault ClassifyLogLine(const std::string &line, const std::string &sourceUrl,
                          const std::string &targetUrl) {
  std::string level, text;
  if (!SplitLogLine(line, level, text) || (level != "[error]" && level != "[fatal]"))
    return TLogFault::None;
  // Opening the input failed ("file:/a.avi: Invalid data found when processing
  // input"; the same words for a damaged frame later are no such failure), or
  // the input has no video stream for "-map 0:v:0".
  if (text == sourceUrl + ": Invalid data found when processing input" ||
      text.rfind("Stream map '0:v:0' matches no streams", 0) == 0)
    return TLogFault::NotMedia;
  // ffmpeg's messages are its own or strerror's, which are English here (it
  // runs in the C locale).
  const bool noSpace =
      Contains(text, "No space left on device") || Contains(text, "Disk quota exceeded");
  if (noSpace)
    return TLogFault::DiskFull;
  if (Contains(text, targetUrl) || text.rfind("av_interleaved_write_frame(): ", 0) == 0 ||
      text.rfind("Error muxing a packet", 0) == 0 ||
      text.rfind("Could not write header for output file", 0) == 0 ||
      text.rfind("Error submitting a packet to the muxer", 0) == 0)
    return TLogFault::OutputFailed;
  return TLogFault::None;
}

int ProgressPercent(const std::string &line, int64_t durationUs) {
  // ffmpeg 5 prints both; "out_time_ms" is in microseconds as well.
  static const std::string keys[] = {"out_time_us=", "out_time_ms="};
  if (durationUs <= 0)
    return -1;
  for (const auto &key : keys) {
    if (line.rfind(key, 0) != 0)
      continue;
    const char *begin = line.c_str() + key.size();
    char *end = nullptr;
    const long long us = std::strtoll(begin, &end, 10);
    if (end == begin)
      return -1;
    if (us <= 0)
      return 0;
    if (us >= durationUs)
      return 99;
    // us < durationUs: 100 * us overflows only for durations past 900 years.
    const long long pct = us <= LLONG_MAX / 100 ? us * 100 / durationUs : us / (durationUs / 100);
    return int(pct > 99 ? 99 : pct);
  }
  return -1;
}

} // namespace producer
