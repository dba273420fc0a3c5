#include "UReName.h"

#include "PlatFs.h"
#include "PlatNames.h"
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

bool ReadNameFile(const QString &file, QStringList &lines) {
  QByteArray bytes;
  if (plat::ReadWholeFile(file, bytes) != 0)
    return false;
  lines = SplitNameLines(DecodeText(bytes));
  return true;
}

bool SaveNameFile(const QString &file, const QStringList &lines) {
  const QString folder = FolderOf(file);
  if (!folder.isEmpty() && !ForceFolder(folder))
    return false;
  return WriteFileAtomic(file, EncodeText(NameFileText(lines)));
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
