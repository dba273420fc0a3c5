#include "UReName.h"

#include "PlatFs.h"
#include "PlatNames.h"
#include "PlatText.h"
#include "UFile.h"
#include "UPublic.h"

#include <QFile>
#include <sys/stat.h>

QString NameFilePath(const QString &appFolder) {
  return appFolder + QStringLiteral("NameFile.dat");
}

QString JournalFilePath(const QString &appFolder) {
  return appFolder + QStringLiteral("ReNameUndo.json");
}

QStringList SplitNameLines(const QString &text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    if (c != u'\r' && c != u'\n')
      continue;
    lines.append(text.mid(start, i - start));
    if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
      ++i;
    start = i + 1;
  }
  if (start < n)
    lines.append(text.mid(start));
  return lines;
}

QString NameFileText(const QStringList &lines) {
  QString text;
  for (const QString &line : lines) {
    text += line;
    text += QStringLiteral("\r\n");
  }
  return text;
}

namespace {

// The byte lines of a name file, split as SplitNameLines splits text. CR and
// LF never occur inside a UTF-8 or GBK character, so bytes can be split first.
QList<QByteArrayView> SplitByteLines(QByteArrayView bytes) {
  QList<QByteArrayView> lines;
  qsizetype start = 0;
  const qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n')
      continue;
    lines.append(bytes.sliced(start, i - start));
    if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n')
      ++i;
    start = i + 1;
  }
  if (start < n)
    lines.append(bytes.sliced(start));
  return lines;
}

// Whether a UTF-16 body is whole: an even length and every surrogate paired.
bool IsWholeUtf16(QByteArrayView body, bool bigEndian) {
  if (body.size() % 2 != 0)
    return false;
  const auto unit = [&](qsizetype i) {
    const auto a = uchar(body[2 * i]), b = uchar(body[2 * i + 1]);
    return char16_t(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  const qsizetype n = body.size() / 2;
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c(unit(i));
    if (c.isHighSurrogate() && i + 1 < n && QChar(unit(i + 1)).isLowSurrogate())
      ++i;
    else if (c.isSurrogate())
      return false;
  }
  return true;
}

bool IsTextLine(QByteArrayView line) {
  QString unused;
  return plat::IsValidUtf8(line) || plat::GbkToTextStrict(line, unused);
}

} // namespace

QStringList NameFileLines(const QByteArray &bytes) {
  int bom = 0;
  plat::TTextEncoding encoding = plat::DetectTextEncoding(bytes, &bom);
  const bool utf16 =
      encoding == plat::TTextEncoding::Utf16LE || encoding == plat::TTextEncoding::Utf16BE;
  QString unused;
  // Text in one encoding as a whole reads as it always did.
  const bool whole = utf16 ? IsWholeUtf16(QByteArrayView(bytes).sliced(bom),
                                          encoding == plat::TTextEncoding::Utf16BE)
                           : bom == 0 && (encoding == plat::TTextEncoding::Utf8 ||
                                          plat::GbkToTextStrict(bytes, unused));
  if (whole)
    return SplitNameLines(DecodeText(bytes));
  QStringList lines;
  if (utf16) { // not UTF-16 after all: every line is kept as its bytes
    for (QByteArrayView line : SplitByteLines(bytes))
      lines.append(plat::NameFromBytes(line));
    return lines;
  }
  const QList<QByteArrayView> byteLines = SplitByteLines(QByteArrayView(bytes).sliced(bom));
  // Text in neither encoding as a whole (a name kept as its bytes among
  // readable ones): the readable lines tell the encoding. A UTF-8 mark says
  // it outright.
  if (bom == 0) {
    QByteArray text;
    for (QByteArrayView line : byteLines)
      if (IsTextLine(line))
        text.append(line).append('\n');
    encoding = plat::DetectTextEncoding(text);
  }
  lines.reserve(byteLines.size());
  for (QByteArrayView line : byteLines) {
    QString text;
    if (encoding == plat::TTextEncoding::Gbk && plat::GbkToTextStrict(line, text))
      lines.append(text);
    else // UTF-8 as text; whatever is not text in the file's encoding stays bytes
      lines.append(plat::NameFromBytes(line));
  }
  return lines;
}

QByteArray NameFileBytes(const QStringList &lines) {
  const QByteArray plain = plat::NameToBytes(NameFileText(lines));
  if (NameFileLines(plain) == lines)
    return plain;
  // Names that are not UTF-8 go in as their own bytes (as does text that
  // would read as GBK); the mark tells that the rest is UTF-8, so every line
  // reads back byte for byte.
  return QByteArrayLiteral("\xEF\xBB\xBF") + plain;
}

bool ReadNameFile(const QString &file, QStringList &lines) {
  QByteArray bytes;
  if (plat::ReadWholeFile(file, bytes) != 0)
    return false;
  lines = NameFileLines(bytes);
  return true;
}

bool SaveNameFile(const QString &file, const QStringList &lines) {
  const QString folder = FolderOf(file);
  if (!folder.isEmpty() && !ForceFolder(folder))
    return false;
  return WriteFileAtomic(file, NameFileBytes(lines));
}

QStringList TShownNames::Show(const QStringList &lines) {
  m_bytesOf.clear();
  QStringList shown;
  shown.reserve(lines.size());
  for (const QString &line : lines)
    shown.append(plat::NameHasRawBytes(line) ? plat::NameForDisplay(QStringView(line)) : line);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const auto at = m_bytesOf.constFind(shown[i]);
    if (at == m_bytesOf.cend())
      m_bytesOf.insert(shown[i], lines[i]);
    else if (*at != lines[i])
      m_bytesOf[shown[i]].clear();
  }
  return shown;
}

QStringList TShownNames::Back(const QStringList &shown) const {
  QStringList lines;
  lines.reserve(shown.size());
  for (const QString &line : shown) {
    const QString bytes = m_bytesOf.value(line);
    lines.append(bytes.isEmpty() ? line : bytes);
  }
  return lines;
}

QStringList OldNameLines(const QStringList &sources) {
  QStringList lines;
  lines.reserve(sources.size());
  for (const QString &name : sources)
    lines.append(name.left(name.size() - FileExtOf(name).size()));
  return lines;
}

bool EntryExists(const QString &path) {
  struct stat st;
  return ::lstat(plat::NameToBytes(path).constData(), &st) == 0;
}

QString UniqueNameBy(const QString &name, const std::function<bool(const QString &)> &exists) {
  if (!exists(name))
    return name;
  const QString ext = FileExtOf(name);
  const QString base = name.left(name.size() - ext.size());
  for (qint64 n = 1;; ++n) {
    const QString candidate = base + u'_' + QString::number(n) + ext;
    if (!exists(candidate))
      return candidate;
  }
}

QString UniqueFileName(const QString &path) {
  const QString name = FileNameOf(path);
  const QString folder = path.left(path.size() - name.size());
  return folder + UniqueNameBy(name, [&](const QString &n) { return EntryExists(folder + n); });
}

bool IsAcceptableName(const QString &name) {
  return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
         !name.contains(QChar(0));
}

QString KillSuffixExt(const QString &answer) {
  return u'.' + AsciiUpper(answer);
}

TSeriesResult BuildNameSeries(const QString &prefix, int first, int last, int width,
                              QStringList &names) {
  names.clear();
  if (last < first)
    return TSeriesResult::LastBelowFirst;
  // 64-bit so that a range ending at the largest int neither overflows nor loops.
  const qint64 count = qint64(last) - qint64(first) + 1;
  if (count > kMaxSeriesNames)
    return TSeriesResult::TooMany;
  names.reserve(count);
  for (qint64 n = first; n <= last; ++n)
    names.append(prefix +
                 PadText(QString::number(n), QStringLiteral("L"), width, QStringLiteral("0")));
  return TSeriesResult::Ok;
}

QStringList TextEditorCommand(const QString &visual, const QString &xdgOpen, const QString &editor,
                              bool hasTerminal, const QString &file) {
  QStringList command;
  if (!visual.trimmed().isEmpty())
    command = SplitCommandLine(visual);
  else if (!xdgOpen.isEmpty())
    command = QStringList{xdgOpen};
  else if (hasTerminal && !editor.trimmed().isEmpty())
    command = SplitCommandLine(editor);
  if (command.isEmpty())
    return {};
  command.append(file);
  return command;
}
