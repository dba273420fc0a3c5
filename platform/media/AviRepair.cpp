#include "AviRepair.h"

#include "PlatFd.h"
#include "PlatNames.h"

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kKeyFrame = 0x10; // AVIIF_KEYFRAME: raw, PCM and MJPEG chunks all are
constexpr int kMaxStreams = 100;     // two decimal digits name a stream
constexpr int64_t kSuperHeader = 24; // an indx chunk's fields before its entries
constexpr int64_t kStdHeader = 24;   // an ix## chunk's fields before its entries
constexpr int64_t kFourGb = int64_t(1) << 32;

struct TEntry {
  char id[4];
  int stream;
  int64_t pos; // the chunk's header
  uint32_t size;
  int64_t end; // file offset after the chunk and its pad byte
};

struct TChunkAt {
  int64_t at = -1; // the chunk's header
  uint32_t size = 0;
};

// One RIFF part: the first ("AVI ") or a further one ("AVIX").
struct TPart {
  int64_t riff = 0;
  int64_t movi = 0;           // the "movi" tag of its frames list
  size_t first = 0, last = 0; // its entries
  std::vector<TChunkAt> ix;   // by stream: the standard index its writer put down
  TChunkAt idx1;              // the first part's legacy index
};

uint32_t Le32(const char *p) {
  return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
         uint32_t(uint8_t(p[3])) << 24;
}

void PutLe16(char *p, uint16_t v) {
  p[0] = char(v & 0xff);
  p[1] = char(v >> 8);
}

void PutLe32(char *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = char((v >> (8 * i)) & 0xff);
}

void PutLe64(char *p, uint64_t v) {
  PutLe32(p, uint32_t(v));
  PutLe32(p + 4, uint32_t(v >> 32));
}

// The file and the writes the repair makes to it.
class TFile {
public:
  explicit TFile(int fd) : m_fd(fd) {}
  int Get() const { return m_fd.Get(); }
  bool Read(int64_t at, char *out, size_t n) const { return plat::ReadAt(Get(), at, out, n); }
  bool Write(int64_t at, const char *data, size_t n) const {
    return plat::WriteAt(Get(), at, data, n);
  }
  bool Write(int64_t at, const QByteArray &data) const {
    return Write(at, data.constData(), size_t(data.size()));
  }
  bool Put32(int64_t at, uint32_t v) const {
    char b[4];
    PutLe32(b, v);
    return Write(at, b, 4);
  }

private:
  plat::TFd m_fd;
};

int Digits(const char *p) {
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9')
    return -1;
  return (p[0] - '0') * 10 + (p[1] - '0');
}

int StreamOf(const char *id) {
  const bool data = (id[2] == 'd' && (id[3] == 'c' || id[3] == 'b')) ||
                    (id[2] == 'w' && id[3] == 'b') || (id[2] == 'p' && id[3] == 'c');
  return data ? Digits(id) : -1;
}

// A part's standard index: "ix" and the stream's number.
int IndexStreamOf(const char *id) {
  return id[0] == 'i' && id[1] == 'x' ? Digits(id + 2) : -1;
}

// Chunks that may stand between the frames: padding, odml part indexes,
// grouping lists.
bool Skippable(const char *id) {
  return !std::memcmp(id, "JUNK", 4) || !std::memcmp(id, "LIST", 4) ||
         (id[0] == 'i' && id[1] == 'x');
}

struct TStreamHeader {
  int64_t strh = -1; // its data
  TChunkAt slot;     // the room its writer left for the super index (JUNK or indx)
};

struct THeader {
  int64_t avih = -1; // data of the main header
  int64_t dmlh = -1; // data of the odml header
  std::vector<TStreamHeader> streams;
};

// The hdrl list's headers; false when it is not whole.
bool ReadHeader(const TFile &fd, int64_t from, int64_t to, THeader &h) {
  char b[12];
  int64_t strlEnd = -1;
  for (int64_t pos = from; pos + 8 <= to;) {
    if (!fd.Read(pos, b, 12))
      return false;
    const uint32_t size = Le32(b + 4);
    if (pos + 8 + int64_t(size) > to)
      return false;
    if (!std::memcmp(b, "avih", 4) && size >= 56)
      h.avih = pos + 8;
    else if (!std::memcmp(b, "strh", 4) && size >= 56)
      h.streams.push_back({pos + 8, {}});
    else if (!std::memcmp(b, "dmlh", 4) && size >= 4)
      h.dmlh = pos + 8;
    else if ((!std::memcmp(b, "JUNK", 4) || !std::memcmp(b, "indx", 4)) && pos < strlEnd &&
             !h.streams.empty() && h.streams.back().slot.at < 0 && size >= kSuperHeader + 16)
      h.streams.back().slot = {pos, size};
    if (!std::memcmp(b, "LIST", 4)) {
      if (!std::memcmp(b + 8, "strl", 4))
        strlEnd = pos + 8 + int64_t(size);
      pos += 12; // into strl and odml
      continue;
    }
    pos += 8 + int64_t(size) + (size & 1);
  }
  return h.avih >= 0;
}

QByteArray LegacyIndex(const std::vector<TEntry> &entries, size_t from, size_t to, int64_t movi) {
  QByteArray idx(int(8 + 16 * (to - from)), '\0');
  char *p = idx.data();
  std::memcpy(p, "idx1", 4);
  PutLe32(p + 4, uint32_t(16 * (to - from)));
  p += 8;
  for (size_t i = from; i < to; ++i, p += 16) {
    std::memcpy(p, entries[i].id, 4);
    PutLe32(p + 4, kKeyFrame);
    PutLe32(p + 8, uint32_t(entries[i].pos - movi)); // from the "movi" tag, as players expect
    PutLe32(p + 12, entries[i].size);
  }
  return idx;
}

// One part's index of one stream; its offsets point at the chunks' data.
QByteArray StandardIndex(int stream, const char *chunkId, int64_t base,
                         const std::vector<const TEntry *> &entries) {
  QByteArray ix(int(8 + kStdHeader + 8 * int64_t(entries.size())), '\0');
  char *p = ix.data();
  p[0] = 'i';
  p[1] = 'x';
  p[2] = char('0' + stream / 10);
  p[3] = char('0' + stream % 10);
  PutLe32(p + 4, uint32_t(ix.size() - 8));
  PutLe16(p + 8, 2); // longs per entry
  p[11] = 1;         // AVI_INDEX_OF_CHUNKS
  PutLe32(p + 12, uint32_t(entries.size()));
  std::memcpy(p + 16, chunkId, 4);
  PutLe64(p + 20, uint64_t(base));
  p += 8 + kStdHeader;
  for (const TEntry *e : entries) {
    PutLe32(p, uint32_t(e->pos + 8 - base));
    PutLe32(p + 4, e->size); // bit 31 clear: a key frame
    p += 8;
  }
  return ix;
}

struct TSuperEntry {
  int64_t at;
  uint32_t size;
  uint32_t duration;
};

// The stream's super index over its parts' standard indexes, filling the
// room its writer left (unused entries zero).
QByteArray SuperIndex(const TChunkAt &slot, const char *chunkId,
                      const std::vector<TSuperEntry> &entries) {
  QByteArray indx(int(8 + slot.size), '\0');
  char *p = indx.data();
  std::memcpy(p, "indx", 4);
  PutLe32(p + 4, slot.size);
  PutLe16(p + 8, 4); // longs per entry; AVI_INDEX_OF_INDEXES is 0
  PutLe32(p + 12, uint32_t(entries.size()));
  std::memcpy(p + 16, chunkId, 4);
  p += 8 + kSuperHeader;
  for (const TSuperEntry &e : entries) {
    PutLe64(p, uint64_t(e.at));
    PutLe32(p + 8, e.size);
    PutLe32(p + 12, e.duration);
    p += 16;
  }
  return indx;
}

QByteArray Junk(const TChunkAt &slot) {
  QByteArray junk(int(8 + slot.size), '\0');
  std::memcpy(junk.data(), "JUNK", 4);
  PutLe32(junk.data() + 4, slot.size);
  return junk;
}

struct TWrite {
  int64_t at;
  QByteArray bytes;
};

// What the kept frames need: the bytes after the last kept chunk, and the
// indexes that go over the ones the writer left in place.
struct TPlan {
  QByteArray tail;
  std::vector<TWrite> inPlace;
  std::vector<std::vector<TSuperEntry>> supers; // by stream
};

// A stream's length in its header's units: samples for fixed-size audio,
// chunks otherwise.
uint32_t Units(const char *strh, uint32_t chunks, uint64_t bytes) {
  const uint32_t sampleSize = Le32(strh + 44);
  if (!std::memcmp(strh, "auds", 4) && sampleSize > 0)
    return uint32_t(bytes / sampleSize);
  return chunks;
}

TFailure Fail(const QString &file, const char *why) {
  return TFailure{file + QStringLiteral(": ") + QString::fromUtf8(why)};
}

} // namespace

TResult<TAviRepair> RepairAvi(const QString &file) {
  TFile fd(::open(plat::NameToBytes(file).constData(), O_RDWR | O_CLOEXEC));
  if (fd.Get() < 0)
    return Fail(file, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0)
    return Fail(file, std::strerror(errno));
  const int64_t fileSize = st.st_size;
  char b[24];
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
  const size_t streamCount = header.streams.size();

  // Every whole chunk of every part, up to the first one that is cut or
  // unknown (the writer stopped there). The sizes in the RIFF and LIST
  // headers are not trusted: the writer fills them in only at its end.
  std::vector<TEntry> entries;
  std::vector<TPart> parts(1);
  parts[0].movi = movi;
  parts[0].ix.resize(streamCount);
  int64_t cut = 0;
  for (int64_t pos = movi + 4; pos + 8 <= fileSize;) {
    if (!fd.Read(pos, b, 8))
      return Fail(file, "cannot be read");
    const uint32_t size = Le32(b + 4);
    const int64_t next = pos + 8 + int64_t(size) + (size & 1);
    const int stream = StreamOf(b);
    if (!std::memcmp(b, "LIST", 4)) {
      pos += 12; // "rec " groups: their chunks are indexed one by one
      continue;
    }
    if (!std::memcmp(b, "RIFF", 4)) {
      // A further part, with the list of its frames right after its tag.
      if (pos + 24 > fileSize) {
        cut = fileSize - pos; // cut inside the part's header
        break;
      }
      if (!fd.Read(pos, b, 24) || std::memcmp(b + 8, "AVIX", 4) || std::memcmp(b + 12, "LIST", 4) ||
          std::memcmp(b + 20, "movi", 4))
        break;
      parts.back().last = entries.size();
      TPart part;
      part.riff = pos;
      part.movi = pos + 20;
      part.first = entries.size();
      part.ix.resize(streamCount);
      parts.push_back(std::move(part));
      pos += 24;
      continue;
    }
    if (!std::memcmp(b, "idx1", 4) && parts.size() == 1 && next <= fileSize) {
      parts[0].idx1 = {pos, size};
      pos = next;
      continue;
    }
    if (next > fileSize && (stream >= 0 || Skippable(b)))
      cut = fileSize - pos; // the chunk the writer was in the middle of
    if ((stream < 0 && !Skippable(b)) || next > fileSize)
      break;
    const int indexed = IndexStreamOf(b);
    if (indexed >= 0 && size_t(indexed) < streamCount)
      parts.back().ix[size_t(indexed)] = {pos, size};
    if (stream >= 0 && stream < kMaxStreams) {
      TEntry e;
      std::memcpy(e.id, b, 4);
      e.stream = stream;
      e.pos = pos;
      e.size = size;
      e.end = next;
      entries.push_back(e);
    }
    pos = next;
  }
  parts.back().last = entries.size();
  if (entries.empty())
    return Fail(file, "no whole frame");

  // Parts without frames (a cut just after a part began) are left out. A
  // file of several parts is found through each stream's super index: as
  // many parts as its room holds are kept.
  const auto dropEmptyTail = [&parts] {
    while (parts.size() > 1 && parts.back().first == parts.back().last)
      parts.pop_back();
  };
  dropEmptyTail();
  size_t room = parts.size();
  std::vector<const char *> chunkId(streamCount, nullptr);
  for (const TEntry &e : entries)
    if (size_t(e.stream) < streamCount && !chunkId[size_t(e.stream)])
      chunkId[size_t(e.stream)] = e.id;
  for (size_t s = 0; s < streamCount && parts.size() > 1; ++s) {
    const TChunkAt &slot = header.streams[s].slot;
    if (chunkId[s])
      room = std::min(room, slot.at < 0 ? 1 : size_t((slot.size - kSuperHeader) / 16));
  }
  parts.resize(std::max<size_t>(room, 1));
  dropEmptyTail();
  if (parts.back().first == parts.back().last)
    return Fail(file, "no whole frame"); // only in parts beyond the header's room
  for (const TPart &p : parts) {
    // Standard indexes and the legacy one count in 32 bits from their part.
    if (p.last > p.first && entries[p.last - 1].end - p.riff >= kFourGb)
      return Fail(file, "a part is larger than 4 GB");
  }

  std::vector<QByteArray> strh(streamCount);
  for (size_t s = 0; s < streamCount; ++s) {
    strh[s] = QByteArray(48, '\0');
    if (!fd.Read(header.streams[s].strh, strh[s].data(), 48))
      return Fail(file, "cannot be read");
  }

  // The indexes for the parts up to lastPart, whose last keeps its first
  // keep entries; dataEnd is where that part's kept frames end.
  const auto planFor = [&](size_t lastPart, size_t keep, int64_t dataEnd) {
    TPlan plan;
    plan.supers.resize(streamCount);
    if (lastPart == 0) {
      plan.tail = LegacyIndex(entries, 0, keep, movi);
      return plan;
    }
    for (size_t p = 0; p <= lastPart; ++p) {
      const TPart &part = parts[p];
      const size_t to = p == lastPart ? keep : part.last;
      for (size_t s = 0; s < streamCount; ++s) {
        std::vector<const TEntry *> mine;
        uint64_t sum = 0;
        for (size_t i = part.first; i < to; ++i)
          if (size_t(entries[i].stream) == s) {
            mine.push_back(&entries[i]);
            sum += entries[i].size;
          }
        if (mine.empty())
          continue;
        const QByteArray ix = StandardIndex(int(s), chunkId[s], part.riff, mine);
        // A whole part's index goes where its writer put it; the last
        // part's (and one its writer left out) after the kept frames.
        const TChunkAt &there = part.ix[s];
        int64_t at = dataEnd + plan.tail.size();
        if (p < lastPart && there.at >= 0 && int64_t(there.size) + 8 == ix.size()) {
          at = there.at;
          plan.inPlace.push_back({at, ix});
        } else {
          plan.tail += ix;
        }
        plan.supers[s].push_back(
            {at, uint32_t(ix.size()), Units(strh[s].constData(), uint32_t(mine.size()), sum)});
      }
    }
    const TPart &first = parts[0];
    if (first.idx1.at >= 0 && first.idx1.size == 16 * (first.last - first.first))
      plan.inPlace.push_back({first.idx1.at, LegacyIndex(entries, 0, first.last, movi)});
    return plan;
  };

  // The indexes go after the last whole chunk; where the disk has no room
  // for them, frames at the end give theirs, and a last part that cannot
  // keep one goes whole (the part before it takes its indexes' room back).
  size_t lastPart = parts.size() - 1;
  size_t keep = parts[lastPart].last;
  TPlan plan;
  int64_t dataEnd = 0;
  for (;;) {
    dataEnd = entries[keep - 1].end;
    plan = planFor(lastPart, keep, dataEnd);
    if (::ftruncate(fd.Get(), dataEnd) != 0)
      return Fail(file, std::strerror(errno));
    if (fd.Write(dataEnd, plan.tail) && ::fsync(fd.Get()) == 0)
      break;
    if (errno != ENOSPC && errno != EDQUOT)
      return Fail(file, std::strerror(errno));
    const int64_t need = plan.tail.size() + 65536;
    const size_t floor = parts[lastPart].first;
    size_t k = keep;
    while (k > floor && dataEnd - entries[k - 1].end < need)
      --k;
    if (k > floor) {
      keep = k;
      continue;
    }
    do {
      if (lastPart == 0)
        return Fail(file, "no room for the index");
      --lastPart;
    } while (parts[lastPart].first == parts[lastPart].last);
    keep = parts[lastPart].last;
  }
  parts.resize(lastPart + 1);
  parts.back().last = keep;
  const int64_t finalSize = dataEnd + plan.tail.size();
  const bool several = parts.size() > 1;

  bool ok = true;
  for (const TWrite &w : plan.inPlace)
    ok = ok && fd.Write(w.at, w.bytes);

  // The sizes of every part and frames list.
  for (size_t p = 0; p < parts.size() && ok; ++p) {
    const bool last = p + 1 == parts.size();
    const int64_t partEnd = last ? finalSize : parts[p + 1].riff;
    int64_t moviEnd = last && p == 0 ? dataEnd : partEnd;
    if (p == 0 && !last && parts[0].idx1.at >= 0)
      moviEnd = parts[0].idx1.at;
    ok = fd.Put32(parts[p].riff + 4, uint32_t(partEnd - parts[p].riff - 8)) &&
         fd.Put32(parts[p].movi - 4, uint32_t(moviEnd - parts[p].movi));
  }

  // The lengths the header promises: the first part's frames in the main
  // header, every part's in the odml header and the streams' headers.
  std::vector<uint32_t> chunks(streamCount, 0);
  std::vector<uint64_t> bytes(streamCount, 0);
  for (size_t i = 0; i < keep; ++i)
    if (size_t(entries[i].stream) < streamCount) {
      ++chunks[size_t(entries[i].stream)];
      bytes[size_t(entries[i].stream)] += entries[i].size;
    }
  TAviRepair out;
  int video = -1;
  uint32_t firstPartFrames = 0;
  for (size_t s = 0; s < streamCount && ok; ++s) {
    if (!std::memcmp(strh[s].constData(), "vids", 4) && video < 0) {
      video = int(s);
      for (size_t i = parts[0].first; i < parts[0].last; ++i)
        firstPartFrames += entries[i].stream == video ? 1 : 0;
    }
    ok = fd.Put32(header.streams[s].strh + 32, Units(strh[s].constData(), chunks[s], bytes[s]));
    const TChunkAt &slot = header.streams[s].slot;
    if (ok && slot.at >= 0) {
      if (several && !plan.supers[s].empty())
        ok = fd.Write(slot.at, SuperIndex(slot, chunkId[s], plan.supers[s]));
      else
        ok = fd.Write(slot.at, Junk(slot)); // one part: the legacy index alone
    }
  }
  out.VideoFrames = video >= 0 ? chunks[size_t(video)] : 0;
  out.Chunks = uint32_t(keep);
  out.Parts = uint32_t(parts.size());
  out.DroppedBytes = cut + (entries.back().end - entries[keep - 1].end);
  ok = ok && fd.Put32(header.avih + 16, firstPartFrames);
  if (header.dmlh >= 0)
    ok = ok && fd.Put32(header.dmlh, out.VideoFrames);
  if (!ok || ::fsync(fd.Get()) != 0)
    return Fail(file, std::strerror(errno));
  return out;
}
