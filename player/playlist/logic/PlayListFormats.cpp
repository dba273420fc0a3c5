#include "PlayListFormats.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <cstring>

#include <fcntl.h>
#include <libxml/xmlreader.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "PlatNames.h"
#include "PlatText.h"
#include "SafeXml.h"
#include "UFile.h"
#include "UHttp.h"

namespace {

// Lists of other players are small; a file past this is no playlist.
constexpr qint64 kMaxForeignList = 64 * 1024 * 1024;

// "HH:MM:SS" -> seconds; -1 for an unknown or never played time.
int SecondsOf(const QString &duration) {
  const QStringList parts = duration.split(u':');
  if (parts.size() != 3)
    return -1;
  int total = 0;
  for (const QString &p : parts) {
    bool ok = false;
    const int v = p.toInt(&ok);
    if (!ok || v < 0)
      return -1;
    total = total * 60 + v;
  }
  return total > 0 ? total : -1;
}

QString DurationOfSeconds(double seconds) {
  if (!(seconds > 0) || seconds > 1e9)
    return QStringLiteral("00:00:00");
  return DurationText(int64_t(seconds * 1e7));
}

// A line-based format must not carry a line break inside a field.
QString OneLine(QString text) {
  text.replace(u'\r', u' ').replace(u'\n', u' ');
  return text;
}

// How a path is written into a line: as it is, or, when it holds a line
// break, as a file address (percent-encoded, so it stays one line).
QByteArray PathLine(const QString &path) {
  if (!path.contains(u'\n') && !path.contains(u'\r'))
    return plat::NameToBytes(path);
  if (IsUrl(path))
    return plat::NameToBytes(path).replace("\r", "%0D").replace("\n", "%0A");
  return plat::FileUrlFromName(path);
}

bool HasScheme(const QString &text) {
  // "name:" with a letter first and no slash before the colon.
  const qsizetype colon = text.indexOf(u':');
  if (colon < 2) // "C:" drive names of Windows copies are no scheme
    return false;
  for (qsizetype i = 0; i < colon; ++i) {
    const QChar c = text[i];
    if (!(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.') || c.unicode() > 0x7F)
      return false;
  }
  return text[0].isLetter();
}

// An entry as written in a list -> the path or address the player opens.
QString ResolveEntry(const QString &entry, const QString &listFolder) {
  if (entry.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
    const QString path = plat::NameFromFileUrl(plat::NameToBytes(entry));
    return path.isEmpty() ? entry : path;
  }
  if (HasScheme(entry) || entry.startsWith(u'/'))
    return entry.startsWith(u'/') ? QDir::cleanPath(entry) : entry;
  return QDir::cleanPath(listFolder + entry);
}

TPlayEntry MakeEntry(const QString &path, const QString &title, const QString &duration) {
  QString name = title.trimmed();
  if (name.isEmpty())
    name = IsUrl(path) ? path : FileNameOf(path);
  return TPlayEntry{name, path, duration};
}

// The lines of a text list as bytes. UTF-16 (by its mark) is turned into
// UTF-8 first; a UTF-8 mark is dropped.
QList<QByteArray> RawLines(const QByteArray &bytes) {
  int bom = 0;
  const plat::TTextEncoding enc = plat::DetectTextEncoding(bytes, &bom);
  QByteArray text = bytes;
  if (enc == plat::TTextEncoding::Utf16LE || enc == plat::TTextEncoding::Utf16BE)
    text = plat::DecodeUndeclaredText(bytes).toUtf8();
  else if (bytes.startsWith("\xEF\xBB\xBF"))
    text = bytes.mid(3);
  QList<QByteArray> lines = text.split('\n');
  for (QByteArray &l : lines)
    l = l.trimmed();
  return lines;
}

// A line as text. UTF-8 keeps every byte of file names (names that are not
// UTF-8 stay raw); other text is read as GBK, as lists made on Windows copies
// hold it.
QString LineText(const QByteArray &line, bool utf8Only) {
  QString gbk;
  if (utf8Only || plat::IsValidUtf8(line) || !plat::GbkToTextStrict(line, gbk))
    return plat::NameFromBytes(line);
  return gbk;
}

// An entry line -> what the player opens. A line that is not UTF-8 names the
// file with exactly these bytes when there is one (our own lists write names
// raw); otherwise it is GBK text from a Windows copy.
QString EntryOfLine(const QByteArray &line, bool utf8Only, const QString &folder) {
  const QString raw = ResolveEntry(plat::NameFromBytes(line), folder);
  if (utf8Only || plat::IsValidUtf8(line))
    return raw;
  struct stat st {};
  if (::stat(plat::NameToBytes(raw).constData(), &st) == 0)
    return raw;
  return ResolveEntry(LineText(line, false), folder);
}

void ParseM3u(const QByteArray &bytes, bool utf8Only, const QString &folder,
              QList<TPlayEntry> &entries) {
  QString title;
  QString duration = QStringLiteral("00:00:00");
  for (const QByteArray &line : RawLines(bytes)) {
    if (line.isEmpty())
      continue;
    if (line.startsWith('#')) {
      const QString text = LineText(line, utf8Only);
      if (!text.startsWith(QLatin1String("#EXTINF:"), Qt::CaseInsensitive))
        continue;
      // "#EXTINF:seconds[ attributes],title"
      const QString rest = text.mid(8);
      const qsizetype comma = rest.indexOf(u',');
      const QString head = comma < 0 ? rest : rest.left(comma);
      title = comma < 0 ? QString() : rest.mid(comma + 1);
      duration = DurationOfSeconds(head.section(u' ', 0, 0).toDouble());
      continue;
    }
    entries.append(MakeEntry(EntryOfLine(line, utf8Only, folder), title, duration));
    title.clear();
    duration = QStringLiteral("00:00:00");
  }
}

void ParsePls(const QByteArray &bytes, const QString &folder, QList<TPlayEntry> &entries) {
  struct Item {
    QByteArray file;
    QString title;
    double length = -1;
  };
  std::map<long long, Item> items; // by the number after the key
  bool inPlaylist = false;
  for (const QByteArray &line : RawLines(bytes)) {
    if (line.startsWith('[')) {
      inPlaylist = line.compare("[playlist]", Qt::CaseInsensitive) == 0;
      continue;
    }
    const qsizetype eq = line.indexOf('=');
    if (!inPlaylist || eq <= 0)
      continue;
    const QByteArray key = line.left(eq).trimmed();
    const QByteArray value = line.mid(eq + 1).trimmed();
    auto field = [&](const char *name) -> long long {
      const qsizetype n = qsizetype(strlen(name));
      if (key.size() <= n || key.left(n).compare(name, Qt::CaseInsensitive) != 0)
        return -1;
      bool ok = false;
      const long long i = key.mid(n).toLongLong(&ok);
      return ok && i >= 0 ? i : -1;
    };
    if (const long long n = field("File"); n >= 0)
      items[n].file = value;
    else if (const long long n = field("Title"); n >= 0)
      items[n].title = LineText(value, false);
    else if (const long long n = field("Length"); n >= 0)
      items[n].length = value.toDouble();
  }
  for (const auto &[n, item] : items)
    if (!item.file.isEmpty())
      entries.append(MakeEntry(EntryOfLine(item.file, false, folder), item.title,
                               DurationOfSeconds(item.length)));
}

// A track's location is an address; a relative one is an address relative to
// the list, so its percent escapes are decoded before it meets the folder.
QString XspfLocation(const QString &location, const QString &folder) {
  if (location.isEmpty() || HasScheme(location) || location.startsWith(u'/'))
    return ResolveEntry(location, folder);
  const QByteArray raw = QByteArray::fromPercentEncoding(plat::NameToBytes(location));
  return QDir::cleanPath(folder + plat::NameFromBytes(raw));
}

bool ParseXspf(const QByteArray &bytes, const QString &folder, QList<TPlayEntry> &entries) {
  const safexml::ReaderPtr reader = safexml::ReaderForMemory(bytes, "list.xspf");
  if (!reader)
    return false;
  int trackDepth = -1;
  QString location, title;
  double ms = -1;
  bool seenLocation = false;
  int r;
  while ((r = xmlTextReaderRead(reader.get())) == 1) {
    // Declared entities and references to them make the list malformed.
    if (!safexml::NodeAllowed(reader.get()))
      return false;
    const int type = xmlTextReaderNodeType(reader.get());
    const int depth = xmlTextReaderDepth(reader.get());
    const QByteArray name =
        reinterpret_cast<const char *>(xmlTextReaderConstLocalName(reader.get()));
    if (type == XML_READER_TYPE_ELEMENT) {
      if (trackDepth < 0 && name == "track" && !xmlTextReaderIsEmptyElement(reader.get())) {
        trackDepth = depth;
        location.clear(), title.clear(), ms = -1, seenLocation = false;
      } else if (trackDepth >= 0 && depth == trackDepth + 1) {
        // The element's own text, no reference expanded; one longer than a
        // name or a caption refuses the list.
        const bool isLocation = name == "location" && !seenLocation;
        if (isLocation || name == "title" || name == "duration") {
          std::string utf8;
          const xmlNode *node = xmlTextReaderExpand(reader.get());
          if (!node ||
              !safexml::ElementText(
                  node, isLocation ? safexml::kPathFieldBytes : safexml::kTextFieldBytes, utf8))
            return false;
          const QString t = QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).trimmed();
          // The first location is the one to play; others are alternatives.
          if (isLocation)
            location = t, seenLocation = true;
          else if (name == "title")
            title = t;
          else
            ms = t.toDouble();
        }
      }
    } else if (type == XML_READER_TYPE_END_ELEMENT && depth == trackDepth) {
      if (!location.isEmpty())
        entries.append(MakeEntry(XspfLocation(location, folder), title,
                                 DurationOfSeconds(ms > 0 ? ms / 1000 : -1)));
      trackDepth = -1;
    }
  }
  return r == 0;
}

QByteArray XmlText(const QString &text) {
  QByteArray out;
  for (const char32_t c : text.toUcs4()) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    default:
      // Characters XML cannot hold at all become U+FFFD (titles only:
      // locations are percent-encoded addresses).
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0xD800 && c <= 0xDFFF) ||
          c == 0xFFFE || c == 0xFFFF)
        out += "\xEF\xBF\xBD";
      else if (c == '\r')
        out += "&#13;";
      else
        out += QString::fromUcs4(&c, 1).toUtf8();
    }
  }
  return out;
}

QByteArray LocationOf(const QString &path) {
  if (IsUrl(path))
    return XmlText(path);
  return plat::FileUrlFromName(path);
}

} // namespace

TListFormat PlayListFormatOf(const QString &file) {
  const QString ext = FileExtOf(file).toLower();
  if (ext == QLatin1String(".m3u"))
    return TListFormat::M3u;
  if (ext == QLatin1String(".m3u8"))
    return TListFormat::M3u8;
  if (ext == QLatin1String(".pls"))
    return TListFormat::Pls;
  if (ext == QLatin1String(".xspf"))
    return TListFormat::Xspf;
  return TListFormat::Xml;
}

QByteArray ForeignListBytes(TListFormat format, const TPlayListStore &entries) {
  QByteArray out;
  switch (format) {
  case TListFormat::M3u:
  case TListFormat::M3u8:
    out = "#EXTM3U\n";
    for (int i = 0; i < entries.Count(); ++i) {
      const TPlayEntry e = entries.At(i);
      out += "#EXTINF:" + QByteArray::number(SecondsOf(e.Duration)) + ',' +
             OneLine(e.Name).toUtf8() + '\n' + PathLine(e.Path) + '\n';
    }
    break;
  case TListFormat::Pls:
    out = "[playlist]\n";
    for (int i = 0; i < entries.Count(); ++i) {
      const TPlayEntry e = entries.At(i);
      const QByteArray n = QByteArray::number(i + 1);
      out += "File" + n + '=' + PathLine(e.Path) + '\n';
      out += "Title" + n + '=' + OneLine(e.Name).toUtf8() + '\n';
      out += "Length" + n + '=' + QByteArray::number(SecondsOf(e.Duration)) + '\n';
    }
    out += "NumberOfEntries=" + QByteArray::number(entries.Count()) + "\nVersion=2\n";
    break;
  case TListFormat::Xspf:
    out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n  <trackList>\n";
    for (int i = 0; i < entries.Count(); ++i) {
      const TPlayEntry e = entries.At(i);
      out += "    <track>\n      <location>" + LocationOf(e.Path) + "</location>\n";
      out += "      <title>" + XmlText(e.Name) + "</title>\n";
      if (const int s = SecondsOf(e.Duration); s > 0)
        out += "      <duration>" + QByteArray::number(qint64(s) * 1000) + "</duration>\n";
      out += "    </track>\n";
    }
    out += "  </trackList>\n</playlist>\n";
    break;
  case TListFormat::Xml:
    break;
  }
  return out;
}

bool ParseForeignList(TListFormat format, const QByteArray &bytes, const QString &listFolder,
                      QList<TPlayEntry> &entries) {
  entries.clear();
  QString folder = listFolder;
  if (!folder.isEmpty() && !folder.endsWith(u'/'))
    folder += u'/';
  switch (format) {
  case TListFormat::M3u:
  case TListFormat::M3u8:
    ParseM3u(bytes, format == TListFormat::M3u8, folder, entries);
    return true;
  case TListFormat::Pls:
    ParsePls(bytes, folder, entries);
    return true;
  case TListFormat::Xspf:
    if (ParseXspf(bytes, folder, entries))
      return true;
    entries.clear();
    return false;
  case TListFormat::Xml:
    break;
  }
  return false;
}

TListRead ReadForeignPlayList(const QString &file, TListFormat format, bool onlyExisting,
                              const std::function<void(TPlayListStore &)> &deliver, int batchSize,
                              const std::atomic<bool> *cancel) {
  const QByteArray name = plat::NameToBytes(file);
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return TListRead::Missing;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return TListRead::Missing;
  }
  if (st.st_size > kMaxForeignList) {
    ::close(fd);
    return TListRead::Failed;
  }
  QByteArray bytes;
  bytes.reserve(qsizetype(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      ::close(fd);
      return TListRead::Failed;
    }
    if (n == 0)
      break;
    bytes.append(buf, n);
    if (bytes.size() > kMaxForeignList) {
      ::close(fd);
      return TListRead::Failed;
    }
  }
  ::close(fd);
  QList<TPlayEntry> entries;
  if (!ParseForeignList(format, bytes, FolderOf(file), entries))
    return TListRead::Failed;
  TPlayListStore batch;
  for (const TPlayEntry &e : entries) {
    if (cancel && cancel->load(std::memory_order_relaxed))
      return TListRead::Cancelled;
    struct stat est {};
    if (onlyExisting &&
        (IsUrl(e.Path) || ::stat(plat::NameToBytes(e.Path).constData(), &est) != 0 ||
         !S_ISREG(est.st_mode)))
      continue;
    batch.Append(e);
    if (batch.Count() >= batchSize) {
      deliver(batch);
      batch.Clear();
    }
  }
  if (!batch.IsEmpty())
    deliver(batch);
  return TListRead::Loaded;
}

QStringList PlayListFilters(bool forLoading) {
  QStringList filters = {
      QStringLiteral("播放列表 (*.xml)"), QStringLiteral("M3U 播放列表 (*.m3u *.m3u8)"),
      QStringLiteral("PLS 播放列表 (*.pls)"), QStringLiteral("XSPF 播放列表 (*.xspf)")};
  if (forLoading)
    filters.append(QStringLiteral("所有播放列表 (*.xml *.m3u *.m3u8 *.pls *.xspf)"));
  return filters;
}

QString DefaultSuffixOfFilter(const QString &filter) {
  const qsizetype star = filter.indexOf(QLatin1String("*."));
  if (star < 0)
    return QStringLiteral("xml");
  qsizetype end = star + 2;
  while (end < filter.size() && filter[end].isLetterOrNumber())
    ++end;
  return filter.mid(star + 2, end - star - 2);
}
