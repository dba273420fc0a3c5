#include "URmIndex.h"

#include "PlatFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace rmindex {
namespace {

uint32_t Be32(const uint8_t *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t Be16(const uint8_t *p) {
  return uint16_t((p[0] << 8) | p[1]);
}
void PutBe32(std::vector<uint8_t> &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(uint8_t(v >> shift));
}
void PutBe16(std::vector<uint8_t> &out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

using plat::ReadAt;
using plat::WriteAt;

// What the scan learnt about the file; offsets are file offsets.
struct TLayout {
  uint64_t FileSize = 0;
  uint64_t PropAt = 0;
  uint64_t DataAt = 0;
  uint64_t PacketsEnd = 0;
  std::vector<TStreamIndex> Streams;
};

// ffmpeg closes the file with 8 zero bytes after the last packet; Real's own
// files end with their index. Anything else after the packets is a layout we
// do not know, so we leave such a file alone.
constexpr uint64_t kEndHeaderBytes = 8;
// Audio packets are all key packets; one entry a second is enough to seek.
constexpr uint32_t kAudioStepMs = 1000;

bool Scan(int fd, TLayout &layout, std::string &message) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    message = "not a regular file";
    return false;
  }
  layout.FileSize = uint64_t(st.st_size);
  if (layout.FileSize >= (uint64_t(1) << 32)) {
    message = "too large for 32-bit index offsets";
    return false;
  }
  std::map<uint16_t, bool> isVideo; // stream number -> video stream
  bool haveProp = false;
  uint64_t pos = 0;
  uint8_t head[18];
  for (;;) {
    if (pos + 10 > layout.FileSize || !ReadAt(fd, pos, head, 10)) {
      message = "no DATA chunk";
      return false;
    }
    const uint32_t size = Be32(head + 4);
    if (pos == 0 && std::memcmp(head, ".RMF", 4) != 0) {
      message = "not a RealMedia file";
      return false;
    }
    // ffmpeg overstates the DATA size by 18 bytes; that one is recomputed below.
    const bool isData = std::memcmp(head, "DATA", 4) == 0;
    if (size < 10 || (!isData && pos + size > layout.FileSize)) {
      message = "chunk size out of range";
      return false;
    }
    if (std::memcmp(head, "PROP", 4) == 0) {
      uint8_t prop[50];
      if (size != 50 || !ReadAt(fd, pos, prop, 50) || Be16(prop + 8) != 0) {
        message = "unexpected PROP chunk";
        return false;
      }
      if (Be32(prop + 38) != 0) {
        message = "already indexed";
        return false;
      }
      layout.PropAt = pos;
      haveProp = true;
    } else if (std::memcmp(head, "MDPR", 4) == 0) {
      // stream number, 7 numbers, then the description and the mime type
      std::vector<uint8_t> mdpr(size);
      if (size < 42 || !ReadAt(fd, pos, mdpr.data(), size)) {
        message = "short MDPR chunk";
        return false;
      }
      const size_t descLen = mdpr[40];
      if (41 + descLen >= size || 42 + descLen + mdpr[41 + descLen] > size) {
        message = "bad MDPR strings";
        return false;
      }
      const std::string mime(reinterpret_cast<const char *>(&mdpr[42 + descLen]),
                             mdpr[41 + descLen]);
      isVideo[Be16(&mdpr[10])] = mime.rfind("video/", 0) == 0;
    } else if (std::memcmp(head, "INDX", 4) == 0) {
      message = "already indexed";
      return false;
    } else if (isData) {
      if (pos + 18 > layout.FileSize || !ReadAt(fd, pos, head, 18)) {
        message = "short DATA chunk";
        return false;
      }
      layout.DataAt = pos;
      break;
    }
    pos += size;
  }
  if (!haveProp || isVideo.empty()) {
    message = "PROP or MDPR chunk missing";
    return false;
  }
  if (Be32(head + 14) != 0) {
    message = "more than one DATA chunk";
    return false;
  }
  std::map<uint16_t, TStreamIndex> streams;
  for (const auto &[number, video] : isVideo)
    streams[number].StreamNumber = number;

  const uint32_t packets = Be32(head + 10);
  pos = layout.DataAt + 18;
  uint8_t pkt[13];
  for (uint32_t n = 0; n < packets; ++n) {
    if (pos + 12 > layout.FileSize || !ReadAt(fd, pos, pkt, 12)) {
      message = "packet past the end of the file";
      return false;
    }
    const uint16_t version = Be16(pkt);
    const uint16_t length = Be16(pkt + 2);
    const uint16_t stream = Be16(pkt + 4);
    const uint32_t ts = Be32(pkt + 6);
    if (version > 1 || length < 12 + version || pos + length > layout.FileSize ||
        !isVideo.count(stream)) {
      message = "malformed packet header";
      return false;
    }
    uint8_t flags = pkt[11];
    if (version == 1) { // asm rule (2 bytes), then the flags
      if (!ReadAt(fd, pos, pkt, 13)) {
        message = "short packet";
        return false;
      }
      flags = pkt[12];
    }
    if (flags & 2) { // key packet: a decoder can start here
      auto &entries = streams[stream].Entries;
      const uint32_t step = isVideo[stream] ? 1 : kAudioStepMs;
      if (entries.empty() || ts >= entries.back().Timestamp + step)
        entries.push_back({ts, uint32_t(pos), n});
    }
    pos += length;
  }
  layout.PacketsEnd = pos;
  const uint64_t rest = layout.FileSize - pos;
  if (rest > kEndHeaderBytes) {
    message = "unknown data after the packets";
    return false;
  }
  uint8_t tail[kEndHeaderBytes] = {};
  if (rest > 0 && !ReadAt(fd, pos, tail, size_t(rest))) {
    message = "unreadable end";
    return false;
  }
  for (uint64_t i = 0; i < rest; ++i) {
    if (tail[i] != 0) {
      message = "unknown data after the packets";
      return false;
    }
  }
  for (auto &[number, index] : streams) {
    if (!index.Entries.empty())
      layout.Streams.push_back(std::move(index));
  }
  if (layout.Streams.empty()) {
    message = "no key packets";
    return false;
  }
  return true;
}

} // namespace

std::vector<TStreamIndex> ScanIndex(const std::string &path, std::string &message) {
  plat::TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    message = "cannot open";
    return {};
  }
  TLayout layout;
  if (!Scan(fd.Get(), layout, message))
    return {};
  return layout.Streams;
}

TIndexResult AddIndex(const std::string &path, std::string &message) {
  plat::TFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.Get() < 0) {
    message = "cannot open";
    return TIndexResult::Skipped;
  }
  TLayout layout;
  if (!Scan(fd.Get(), layout, message))
    return TIndexResult::Skipped;

  // INDX chunks one after the other, each naming the next, then the end header.
  std::vector<uint8_t> tail;
  uint64_t at = layout.PacketsEnd;
  for (size_t i = 0; i < layout.Streams.size(); ++i) {
    const auto &s = layout.Streams[i];
    const uint32_t size = uint32_t(20 + 14 * s.Entries.size());
    const uint64_t next = i + 1 < layout.Streams.size() ? at + size : 0;
    if (next >= (uint64_t(1) << 32) || at + size >= (uint64_t(1) << 32)) {
      message = "index would pass 4 GiB";
      return TIndexResult::Skipped;
    }
    tail.insert(tail.end(), {'I', 'N', 'D', 'X'});
    PutBe32(tail, size);
    PutBe16(tail, 0);
    PutBe32(tail, uint32_t(s.Entries.size()));
    PutBe16(tail, s.StreamNumber);
    PutBe32(tail, uint32_t(next));
    for (const auto &e : s.Entries) {
      PutBe16(tail, 0);
      PutBe32(tail, e.Timestamp);
      PutBe32(tail, e.Offset);
      PutBe32(tail, e.PacketNumber);
    }
    at += size;
  }
  tail.insert(tail.end(), kEndHeaderBytes, 0);

  // The chunks first, the header fields that point at them last. The DATA
  // chunk's packet count becomes 0 ("not given"): GStreamer's demuxer counts
  // every packet it reads against it and never resets the count on a seek,
  // so after a few seeks in a short file it took a packet in the middle for
  // the end and stopped there. Without a count it reads up to the INDX chunk
  // that follows the packets; PROP still carries the real number.
  std::vector<uint8_t> indexAt, dataHeader;
  PutBe32(indexAt, uint32_t(layout.PacketsEnd));
  PutBe32(dataHeader, uint32_t(layout.PacketsEnd - layout.DataAt));
  PutBe16(dataHeader, 0); // chunk version
  PutBe32(dataHeader, 0); // packet count
  if (!WriteAt(fd.Get(), layout.PacketsEnd, tail.data(), tail.size()) ||
      ::ftruncate(fd.Get(), off_t(layout.PacketsEnd + tail.size())) != 0 ||
      !WriteAt(fd.Get(), layout.DataAt + 4, dataHeader.data(), dataHeader.size()) ||
      !WriteAt(fd.Get(), layout.PropAt + 38, indexAt.data(), 4)) {
    message = std::string("write failed: ") + std::strerror(errno);
    return TIndexResult::Failed;
  }
  return TIndexResult::Indexed;
}

} // namespace rmindex
