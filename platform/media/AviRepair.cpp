#include "AviRepair.h"

#include "PlatNames.h"

#include <QByteArray>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kKeyFrame = 0x10; // AVIIF_KEYFRAME: raw, PCM and MJPEG chunks all are
constexpr int kMaxStreams = 100;     // two decimal digits name a stream

struct TEntry {
  char id[4];
  uint32_t offset; // from the "movi" tag, as players expect
  uint32_t size;
  int64_t end; // file offset after the chunk and its pad byte
};

uint32_t Le32(const char *p) {
  return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
         uint32_t(uint8_t(p[3])) << 24;
}

void PutLe32(char *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = char((v >> (8 * i)) & 0xff);
}

class TFd {
public:
  explicit TFd(int fd) : m_fd(fd) {}
  ~TFd() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  TFd(const TFd &) = delete;
  TFd &operator=(const TFd &) = delete;
  int Get() const { return m_fd; }
  bool Read(int64_t at, char *out, size_t n) const {
    return ::pread(m_fd, out, n, at) == ssize_t(n);
  }
  bool Write(int64_t at, const char *data, size_t n) const {
    const ssize_t w = ::pwrite(m_fd, data, n, at);
    if (w >= 0 && size_t(w) < n)
      errno = ENOSPC; // a short write: the disk took what it could
    return w == ssize_t(n);
  }
  bool Put32(int64_t at, uint32_t v) const {
    char b[4];
    PutLe32(b, v);
    return Write(at, b, 4);
  }

private:
  int m_fd;
};

int StreamOf(const char *id) {
  if (id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9')
    return -1;
  const bool data = (id[2] == 'd' && (id[3] == 'c' || id[3] == 'b')) ||
                    (id[2] == 'w' && id[3] == 'b') || (id[2] == 'p' && id[3] == 'c');
  return data ? (id[0] - '0') * 10 + (id[1] - '0') : -1;
}

// Chunks that may stand between the frames: padding, odml part indexes,
// grouping lists.
bool Skippable(const char *id) {
  return !std::memcmp(id, "JUNK", 4) || !std::memcmp(id, "LIST", 4) ||
         (id[0] == 'i' && id[1] == 'x');
}

struct THeader {
  int64_t avih = -1;         // data of the main header
  int64_t dmlh = -1;         // data of the odml header
  std::vector<int64_t> strh; // data of each stream header, by stream number
};

// The hdrl list's headers; false when it is not whole.
bool ReadHeader(const TFd &fd, int64_t from, int64_t to, THeader &h) {
  char b[12];
  for (int64_t pos = from; pos + 8 <= to;) {
    if (!fd.Read(pos, b, 12))
      return false;
    const uint32_t size = Le32(b + 4);
    if (pos + 8 + int64_t(size) > to)
      return false;
    if (!std::memcmp(b, "avih", 4) && size >= 56)
      h.avih = pos + 8;
    else if (!std::memcmp(b, "strh", 4) && size >= 56)
      h.strh.push_back(pos + 8);
    else if (!std::memcmp(b, "dmlh", 4) && size >= 4)
      h.dmlh = pos + 8;
    if (!std::memcmp(b, "LIST", 4)) {
      pos += 12; // into strl and odml
      continue;
    }
    pos += 8 + int64_t(size) + (size & 1);
  }
  return h.avih >= 0;
}

QByteArray IndexChunk(const std::vector<TEntry> &entries, size_t count) {
  QByteArray idx(int(8 + 16 * count), '\0');
  char *p = idx.data();
  std::memcpy(p, "idx1", 4);
  PutLe32(p + 4, uint32_t(16 * count));
  p += 8;
  for (size_t i = 0; i < count; ++i, p += 16) {
    std::memcpy(p, entries[i].id, 4);
    PutLe32(p + 4, kKeyFrame);
    PutLe32(p + 8, entries[i].offset);
    PutLe32(p + 12, entries[i].size);
  }
  return idx;
}

TFailure Fail(const QString &file, const char *why) {
  return TFailure{file + QStringLiteral(": ") + QString::fromUtf8(why)};
}

} // namespace

TResult<TAviRepair> RepairAvi(const QString &file) {
  TFd fd(::open(plat::NameToBytes(file).constData(), O_RDWR | O_CLOEXEC));
  if (fd.Get() < 0)
    return Fail(file, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0)
    return Fail(file, std::strerror(errno));
  const int64_t fileSize = st.st_size;
  char b[12];
  if (!fd.Read(0, b, 12) || std::memcmp(b, "RIFF", 4) || std::memcmp(b + 8, "AVI ", 4))
    return Fail(file, "no AVI file");

  // The header list and the start of the frames.
  THeader header;
  int64_t movi = -1; // the "movi" tag
  for (int64_t pos = 12; pos + 12 <= fileSize;) {
    if (!fd.Read(pos, b, 12))
      return Fail(file, "cannot be read");
    const uint32_t size = Le32(b + 4);
    if (!std::memcmp(b, "LIST", 4) && !std::memcmp(b + 8, "movi", 4)) {
      movi = pos + 8;
      break;
    }
    if (!std::memcmp(b, "LIST", 4) && !std::memcmp(b + 8, "hdrl", 4) &&
        !ReadHeader(fd, pos + 12, qMin(pos + 8 + int64_t(size), fileSize), header))
      return Fail(file, "the header is not whole");
    pos += 8 + int64_t(size) + (size & 1);
  }
  if (movi < 0 || header.avih < 0)
    return Fail(file, "no frames list");

  // Every whole chunk, up to the first one that is cut or unknown (the
  // writer stopped there). A second RIFF part, when the writer began one,
  // ends the walk: its frames are not indexed.
  std::vector<TEntry> entries;
  int64_t end = movi + 4;
  int64_t cut = 0;
  for (int64_t pos = end; pos + 8 <= fileSize;) {
    if (!fd.Read(pos, b, 8))
      return Fail(file, "cannot be read");
    const uint32_t size = Le32(b + 4);
    const int64_t next = pos + 8 + int64_t(size) + (size & 1);
    const int stream = StreamOf(b);
    if (!std::memcmp(b, "LIST", 4)) {
      pos += 12; // "rec " groups: their chunks are indexed one by one
      continue;
    }
    if (next > fileSize && (stream >= 0 || Skippable(b)))
      cut = fileSize - pos; // the chunk the writer was in the middle of
    if ((stream < 0 && !Skippable(b)) || next > fileSize)
      break;
    if (stream >= 0 && stream < kMaxStreams) {
      TEntry e;
      std::memcpy(e.id, b, 4);
      e.offset = uint32_t(pos - movi);
      e.size = size;
      e.end = next;
      entries.push_back(e);
    }
    end = next;
    pos = next;
  }
  if (entries.empty())
    return Fail(file, "no whole frame");

  // The index goes after the last whole chunk; where the disk has no room
  // for it, frames at the end give theirs.
  TAviRepair out;
  out.DroppedBytes = cut;
  size_t count = entries.size();
  for (;;) {
    const int64_t dataEnd = entries[count - 1].end;
    if (::ftruncate(fd.Get(), dataEnd) != 0)
      return Fail(file, std::strerror(errno));
    const QByteArray idx = IndexChunk(entries, count);
    if (fd.Write(dataEnd, idx.constData(), size_t(idx.size())) && ::fsync(fd.Get()) == 0)
      break;
    if (errno != ENOSPC && errno != EDQUOT)
      return Fail(file, std::strerror(errno));
    const int64_t need = idx.size() + 65536;
    while (count > 1 && dataEnd - entries[count - 1].end < need)
      --count;
    if (count <= 1 || dataEnd == entries[count - 1].end)
      return Fail(file, "no room for the index");
    out.DroppedBytes += dataEnd - entries[count - 1].end;
  }
  end = entries[count - 1].end;
  const int64_t finalSize = end + 8 + 16 * int64_t(count);

  // The lengths the header promises.
  std::vector<uint32_t> chunks(header.strh.size(), 0);
  std::vector<uint64_t> bytes(header.strh.size(), 0);
  for (size_t i = 0; i < count; ++i) {
    const size_t s = size_t(StreamOf(entries[i].id));
    if (s < chunks.size()) {
      ++chunks[s];
      bytes[s] += entries[i].size;
    }
  }
  int video = -1;
  bool ok = fd.Put32(4, uint32_t(finalSize - 8)) && fd.Put32(movi - 4, uint32_t(end - movi));
  for (size_t s = 0; s < header.strh.size() && ok; ++s) {
    char strh[48];
    if (!fd.Read(header.strh[s], strh, sizeof strh))
      return Fail(file, "cannot be read");
    const uint32_t sampleSize = Le32(strh + 44);
    uint32_t length = chunks[s];
    if (!std::memcmp(strh, "auds", 4) && sampleSize > 0)
      length = uint32_t(bytes[s] / sampleSize);
    if (!std::memcmp(strh, "vids", 4) && video < 0)
      video = int(s);
    ok = fd.Put32(header.strh[s] + 32, length);
  }
  out.VideoFrames = video >= 0 ? chunks[size_t(video)] : 0;
  out.Chunks = uint32_t(count);
  ok = ok && fd.Put32(header.avih + 16, out.VideoFrames);
  if (header.dmlh >= 0)
    ok = ok && fd.Put32(header.dmlh, out.VideoFrames);
  if (!ok || ::fsync(fd.Get()) != 0)
    return Fail(file, std::strerror(errno));
  return out;
}
