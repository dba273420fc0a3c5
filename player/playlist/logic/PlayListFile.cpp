#include "PlayListFile.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <iconv.h>
#include <libxml/xmlreader.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "PlatFs.h"
#include "PlatNames.h"
#include "PlayListFormats.h"
#include "SafeXml.h"
#include "UFile.h"

namespace {

// A byte of a name that is not UTF-8 (U+DC80..U+DCFF in the name's text, see
// plat::NameFromBytes) is written as the private-use character U+F700 + byte,
// a character reference in the file; reading turns it back into the byte, so
// the list names the very file it was given. XML has no lone surrogates.
constexpr char16_t kRawByteBase = 0xF700;

// ---------------------------------------------------------------- writing

// UTF-16 code unit -> GBK, filled as characters are met (a list uses a few
// thousand distinct ones): 0 not yet known, 0xFFFF none (a character
// reference is written), below 0x100 one byte, else lead << 8 | trail.
class GbkTable {
public:
  uint16_t Code(char16_t c) {
    uint16_t &slot = m_codes[c];
    if (slot == 0)
      slot = Convert(c);
    return slot;
  }

private:
  uint16_t Convert(char16_t c) {
    if (!m_cd) {
      m_cd = iconv_open("GBK", "UTF-16LE");
      if (m_cd == iconv_t(-1))
        return 0xFFFF;
    }
    if (m_cd == iconv_t(-1))
      return 0xFFFF;
    char in[2] = {char(c & 0xFF), char(c >> 8)};
    char out[4];
    char *ip = in, *op = out;
    size_t il = 2, ol = sizeof out;
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(m_cd, &ip, &il, &op, &ol) == size_t(-1))
      return 0xFFFF;
    const size_t n = size_t(op - out);
    if (n == 1)
      return uint8_t(out[0]);
    if (n == 2)
      return uint16_t(uint8_t(out[0]) << 8 | uint8_t(out[1]));
    return 0xFFFF;
  }

  std::array<uint16_t, 65536> m_codes{};
  iconv_t m_cd = nullptr;
};

std::mutex g_gbkMutex;
GbkTable &Gbk() {
  static GbkTable table;
  return table;
}

// Builds the file's bytes; text goes in as GBK with the entities escaped.
// With a descriptor, the bytes go to it a chunk at a time: the kernel writes
// one chunk back while the next is built, and the list is never held twice.
class XmlOut {
public:
  explicit XmlOut(qsizetype expected) { m_buf.resize(std::max<qsizetype>(expected, 256)); }
  explicit XmlOut(int fd) : m_fd(fd) { m_buf.resize(kChunk + 4096); }

  static constexpr qsizetype kChunk = 1 << 20;

  // After each entry: passes a full chunk on.
  void Chunk() {
    if (m_fd >= 0 && m_pos >= kChunk)
      Flush();
  }
  // The rest; 0 or the first errno met.
  int Finish() {
    if (m_fd >= 0)
      Flush();
    return m_error;
  }

  // "HH:MM:SS" (more hour digits when needed) of a time in seconds.
  void Clock(qint32 secs) {
    char b[24];
    char *d = b;
    const qint32 h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
    if (h >= 100) {
      d = std::to_chars(d, b + 12, h).ptr;
    } else {
      *d++ = char('0' + h / 10);
      *d++ = char('0' + h % 10);
    }
    *d++ = ':';
    *d++ = char('0' + m / 10);
    *d++ = char('0' + m % 10);
    *d++ = ':';
    *d++ = char('0' + s / 10);
    *d++ = char('0' + s % 10);
    Raw(b, d - b);
  }

  void Raw(const char *text, qsizetype n) {
    char *d = Room(n);
    memcpy(d, text, size_t(n));
    m_pos += n;
  }
  template <size_t N> void Raw(const char (&text)[N]) { Raw(text, qsizetype(N - 1)); }
  void Raw(const QByteArray &bytes) { Raw(bytes.constData(), bytes.size()); }

  void Text(const QString &text) {
    const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    // At most "&#1114111;" (10 bytes) per code unit.
    char *d = Room(n * 10);
    char *const start = d;
    for (qsizetype i = 0; i < n; ++i) {
      const char16_t c = s[i];
      if (c < 0x80) {
        switch (c) {
        case '&':
          memcpy(d, "&amp;", 5), d += 5;
          break;
        case '<':
          memcpy(d, "&lt;", 4), d += 4;
          break;
        case '>':
          memcpy(d, "&gt;", 4), d += 4;
          break;
        case '\r':
          // A raw CR would come back as LF (XML line-end handling).
          memcpy(d, "&#13;", 5), d += 5;
          break;
        default:
          // Other control characters XML cannot hold at all, not even as
          // references: one in a name would make the whole list unreadable.
          // They go the way of raw bytes, as U+F700 + the character.
          if (c < 0x20 && c != '\t' && c != '\n')
            d += snprintf(d, 12, "&#%u;", unsigned(kRawByteBase + c));
          else
            *d++ = char(c);
        }
        continue;
      }
      uint32_t code = c;
      if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
        code = QChar::surrogateToUcs4(c, s[++i]);
      } else if (c >= 0xDC80 && c <= 0xDCFF) {
        code = kRawByteBase + (c - 0xDC00);
      } else if (QChar::isSurrogate(c) || c >= 0xFFFE) {
        code = 0xFFFD; // no XML character at all
      } else {
        const uint16_t g = Gbk().Code(c);
        if (g != 0xFFFF) {
          if (g < 0x100)
            *d++ = char(g);
          else
            *d++ = char(g >> 8), *d++ = char(g & 0xFF);
          continue;
        }
      }
      d += snprintf(d, 12, "&#%u;", code);
    }
    m_pos += d - start;
  }

  QByteArray Take() {
    m_buf.truncate(m_pos);
    return std::move(m_buf);
  }

private:
  void Flush() {
    if (m_error == 0 && m_pos > 0) {
      m_error = plat::WriteAll(m_fd, m_buf.constData(), size_t(m_pos));
      if (m_error == 0)
        sync_file_range(m_fd, m_written, m_pos, SYNC_FILE_RANGE_WRITE);
      m_written += m_pos;
    }
    m_pos = 0;
  }

  char *Room(qsizetype n) {
    if (m_pos + n > m_buf.size())
      m_buf.resize(std::max(m_buf.size() * 2, m_pos + n));
    return m_buf.data() + m_pos;
  }

  QByteArray m_buf;
  qsizetype m_pos = 0;
  int m_fd = -1;
  off_t m_written = 0;
  int m_error = 0;
};

QByteArray FolderBytes(const QString &folder) {
  XmlOut out(folder.size() * 2 + 16);
  out.Text(folder);
  return out.Take();
}

// ---------------------------------------------------------------- reading

// The text of a field, raw name bytes restored.
QString FieldText(const std::string &utf8) {
  QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
  // Their UTF-8 form starts with EF 9E or EF 9F (control characters: EF 9C):
  // most lists have none.
  if (utf8.find("\xEF\x9E") == std::string::npos && utf8.find("\xEF\x9F") == std::string::npos &&
      utf8.find("\xEF\x9C") == std::string::npos)
    return text;
  for (QChar &c : text)
    if (c.unicode() >= kRawByteBase + 0x80 && c.unicode() <= kRawByteBase + 0xFF)
      c = QChar(char16_t(0xDC00 + (c.unicode() - kRawByteBase)));
    else if (c.unicode() > kRawByteBase && c.unicode() < kRawByteBase + 0x20)
      c = QChar(char16_t(c.unicode() - kRawByteBase));
  return text;
}

enum Field { None = -1, FName = 0, FPath = 1, FTime = 2 };

Field FieldOf(const xmlChar *name) {
  if (!name)
    return None;
  if (xmlStrEqual(name, BAD_CAST "PlayName"))
    return FName;
  if (xmlStrEqual(name, BAD_CAST "FileName"))
    return FPath;
  if (xmlStrEqual(name, BAD_CAST "PlayTime"))
    return FTime;
  return None;
}

TListRead Stream(xmlTextReaderPtr reader, bool onlyExisting,
                 const std::function<void(TPlayListStore &)> &deliver, int batchSize,
                 const std::atomic<bool> *cancel) {
  if (!reader)
    return TListRead::Failed;
  TPlayListStore batch;
  batch.Reserve(batchSize);
  std::string text[3];
  bool seen[3] = {};
  bool inEntry = false;
  Field field = None;
  auto finishEntry = [&] {
    const QString path = FieldText(text[FPath]);
    if (!onlyExisting || plat::IsRegularFile(path))
      batch.Append(FieldText(text[FName]), path, QString::fromUtf8(text[FTime]));
    for (int i = 0; i < 3; ++i) {
      text[i].clear();
      seen[i] = false;
    }
    inEntry = false;
    field = None;
    if (batch.Count() >= batchSize) {
      deliver(batch);
      batch.Clear();
      batch.Reserve(batchSize);
    }
  };
  int r;
  while ((r = xmlTextReaderRead(reader)) == 1) {
    if (cancel && cancel->load(std::memory_order_relaxed))
      return TListRead::Cancelled;
    // A document type that declares entities, or a reference to one, makes
    // the list malformed: nothing is expanded.
    if (!safexml::NodeAllowed(reader))
      return TListRead::Failed;
    const int type = xmlTextReaderNodeType(reader);
    const int depth = xmlTextReaderDepth(reader);
    switch (type) {
    case XML_READER_TYPE_ELEMENT:
      if (depth == 1) {
        inEntry = true;
        if (xmlTextReaderIsEmptyElement(reader))
          finishEntry();
      } else if (depth == 2 && inEntry) {
        const Field f = FieldOf(xmlTextReaderConstLocalName(reader));
        // The first child of a name counts, as a tree look-up would find it.
        if (f != None && !seen[f]) {
          seen[f] = true;
          if (!xmlTextReaderIsEmptyElement(reader))
            field = f;
        }
      }
      break;
    case XML_READER_TYPE_END_ELEMENT:
      if (depth == 1 && inEntry)
        finishEntry();
      else if (depth == 2)
        field = None;
      break;
    case XML_READER_TYPE_TEXT:
    case XML_READER_TYPE_CDATA:
    case XML_READER_TYPE_WHITESPACE:
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
      // A field longer than any real name or caption refuses the file.
      if (field != None && depth >= 3 &&
          !safexml::AppendBounded(text[field], xmlTextReaderConstValue(reader),
                                  field == FPath ? safexml::kPathFieldBytes
                                                 : safexml::kTextFieldBytes))
        return TListRead::Failed;
      break;
    default:
      break;
    }
  }
  if (r < 0)
    return TListRead::Failed;
  if (!batch.IsEmpty())
    deliver(batch);
  return TListRead::Loaded;
}

using safexml::ReaderPtr;

} // namespace

// ---------------------------------------------------------------- interface

namespace {

void PutEntries(XmlOut &out, const TPlayListStore &entries) {
  std::lock_guard lock(g_gbkMutex);
  out.Raw("<?xml version=\"1.0\" encoding=\"GB2312\"?>\r\n<PlayLists>\r\n");
  // Each folder is converted once, however many entries share it.
  std::vector<QByteArray> folders(size_t(entries.FolderCount()));
  std::vector<bool> converted(folders.size());
  for (int i = 0; i < entries.Count(); ++i) {
    const TPlayListStore::Packed &p = entries.PackedAt(i);
    if (!converted[p.Folder]) {
      folders[p.Folder] = FolderBytes(entries.Folder(p.Folder));
      converted[p.Folder] = true;
    }
    out.Raw("\t<PlayFile>\r\n            <PlayName>");
    out.Text(p.Name.isNull() ? p.File : p.Name);
    out.Raw("</PlayName>\r\n            <FileName>");
    out.Raw(folders[p.Folder]);
    out.Text(p.File);
    out.Raw("</FileName>\r\n            <PlayTime>");
    if (p.Seconds >= 0)
      out.Clock(p.Seconds);
    else
      out.Text(p.OddTime);
    out.Raw("</PlayTime>\r\n\t</PlayFile>\r\n");
    out.Chunk();
  }
  out.Raw("</PlayLists>\r\n");
}

} // namespace

QByteArray PlayListBytes(const TPlayListStore &entries) {
  XmlOut out(qsizetype(entries.Count()) * 150 + 128);
  PutEntries(out, entries);
  return out.Take();
}

QByteArray PlayListBytes(const QList<TPlayEntry> &entries) {
  TPlayListStore store;
  for (const TPlayEntry &e : entries)
    store.Append(e);
  return PlayListBytes(store);
}

bool SavePlayList(const QString &file, const TPlayListStore &entries) {
  if (entries.IsEmpty())
    return !plat::PathExists(file) || plat::RemoveFile(file) == 0;
  if (const TListFormat format = PlayListFormatOf(file); format != TListFormat::Xml)
    return WriteFileAtomic(file, ForeignListBytes(format, entries));
  return plat::WriteFileAtomicWith(file, [&](int fd) {
           XmlOut out(fd);
           PutEntries(out, entries);
           return out.Finish();
         }) == 0;
}

bool SavePlayList(const QString &file, const QList<TPlayEntry> &entries) {
  TPlayListStore store;
  for (const TPlayEntry &e : entries)
    store.Append(e);
  return SavePlayList(file, store);
}

TListRead ReadPlayList(const QString &file, bool onlyExisting,
                       const std::function<void(TPlayListStore &)> &deliver, int batchSize,
                       const std::atomic<bool> *cancel) {
  if (const TListFormat format = PlayListFormatOf(file); format != TListFormat::Xml)
    return ReadForeignPlayList(file, format, onlyExisting, deliver, std::max(1, batchSize), cancel);
  // Opened here and handed over as a descriptor: the parser never treats
  // the name as an address.
  const int fd =
      ::open(plat::NameToBytes(file).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return TListRead::Missing;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return TListRead::Missing;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  QByteArray head(512, '\0');
  const ssize_t n = ::pread(fd, head.data(), size_t(head.size()), 0);
  head.truncate(std::max<ssize_t>(n, 0));
  ReaderPtr reader = safexml::ReaderForFd(fd, head, "playlist.xml");
  const TListRead result =
      Stream(reader.get(), onlyExisting, deliver, std::max(1, batchSize), cancel);
  reader.reset();
  ::close(fd);
  return result;
}

bool ParsePlayList(const QByteArray &bytes, bool onlyExisting, QList<TPlayEntry> &entries) {
  entries.clear();
  ReaderPtr reader = safexml::ReaderForMemory(bytes, "playlist.xml");
  QList<TPlayEntry> read;
  const TListRead result = Stream(
      reader.get(), onlyExisting,
      [&](TPlayListStore &batch) {
        for (int i = 0; i < batch.Count(); ++i)
          read.append(batch.At(i));
      },
      4096, nullptr);
  if (result != TListRead::Loaded)
    return false;
  entries = std::move(read);
  return true;
}

bool LoadPlayList(const QString &file, bool onlyExisting, QList<TPlayEntry> &entries) {
  entries.clear();
  QList<TPlayEntry> read;
  const TListRead result = ReadPlayList(file, onlyExisting, [&](TPlayListStore &batch) {
    for (int i = 0; i < batch.Count(); ++i)
      read.append(batch.At(i));
  });
  if (result != TListRead::Loaded)
    return false;
  entries = std::move(read);
  return true;
}
