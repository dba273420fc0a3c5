#include "Mp4Chapters.h"

#include <QFile>
#include <QtEndian>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "PlatNames.h"

namespace {

// A moov larger than this is not read for its chapters (real ones are a few
// hundred kilobytes even for long files).
constexpr qint64 kMaxMoov = 64 * 1024 * 1024;

struct TBox {
  QByteArray Type;
  qint64 Body = 0; // offset of the contents
  qint64 End = 0;  // offset just past the box
};

// The box at offset within [.., end) of data; none when its header does not fit.
std::optional<TBox> BoxAt(const QByteArray &data, qint64 offset, qint64 end) {
  if (offset + 8 > end)
    return std::nullopt;
  const auto *p = reinterpret_cast<const uchar *>(data.constData() + offset);
  quint64 size = qFromBigEndian<quint32>(p);
  qint64 header = 8;
  if (size == 1) {
    if (offset + 16 > end)
      return std::nullopt;
    size = qFromBigEndian<quint64>(p + 8);
    header = 16;
  } else if (size == 0) {
    size = quint64(end - offset);
  }
  if (size < quint64(header) || size > quint64(end - offset))
    return std::nullopt;
  return TBox{data.mid(offset + 4, 4), offset + header, offset + qint64(size)};
}

std::optional<TBox> Child(const QByteArray &data, qint64 from, qint64 end, const char *type) {
  qint64 at = from;
  while (const auto box = BoxAt(data, at, end)) {
    if (box->Type == type)
      return box;
    at = box->End;
  }
  return std::nullopt;
}

} // namespace

QList<TChapter> ParseMp4Chapters(const QByteArray &moov) {
  const auto udta = Child(moov, 0, moov.size(), "udta");
  if (!udta)
    return {};
  const auto chpl = Child(moov, udta->Body, udta->End, "chpl");
  if (!chpl)
    return {};
  // version, flags, (version 1: four reserved bytes), the count, then per
  // chapter its start in 100-ns units, a title length and the UTF-8 title.
  const auto *p = reinterpret_cast<const uchar *>(moov.constData());
  qint64 at = chpl->Body;
  const qint64 end = chpl->End;
  if (at + 4 > end)
    return {};
  const int version = p[at];
  at += 4 + (version >= 1 ? 4 : 0);
  if (at + 1 > end)
    return {};
  const int count = p[at++];
  QList<TChapter> out;
  for (int i = 0; i < count; ++i) {
    if (at + 9 > end)
      return {};
    const qint64 start = qint64(qFromBigEndian<quint64>(p + at) & 0x7fffffffffffffffULL);
    const int length = p[at + 8];
    at += 9;
    if (at + length > end)
      return {};
    out.append({start, QString::fromUtf8(moov.constData() + at, length)});
    at += length;
  }
  return out;
}

QList<TChapter> ReadMp4Chapters(const QString &file) {
  const int fd = ::open(plat::NameToBytes(file).constData(), O_RDONLY | O_CLOEXEC);
  QFile f;
  if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    if (fd >= 0)
      ::close(fd);
    return {};
  }
  // The top-level boxes are walked by their headers; only moov is read.
  const qint64 size = f.size();
  for (qint64 at = 0; at + 8 <= size;) {
    if (!f.seek(at))
      return {};
    const QByteArray header = f.read(16);
    if (header.size() < 8)
      return {};
    const auto *p = reinterpret_cast<const uchar *>(header.constData());
    quint64 boxSize = qFromBigEndian<quint32>(p);
    qint64 headerSize = 8;
    if (boxSize == 1) {
      if (header.size() < 16)
        return {};
      boxSize = qFromBigEndian<quint64>(p + 8);
      headerSize = 16;
    } else if (boxSize == 0) {
      boxSize = quint64(size - at); // to the end of the file
    }
    if (boxSize < quint64(headerSize) || boxSize > quint64(size - at))
      return {};
    if (header.mid(4, 4) == "moov") {
      const qint64 body = qint64(boxSize) - headerSize;
      if (body > kMaxMoov || !f.seek(at + headerSize))
        return {};
      return ParseMp4Chapters(f.read(body));
    }
    at += qint64(boxSize);
  }
  return {};
}
