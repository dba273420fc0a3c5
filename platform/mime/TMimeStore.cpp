/*
 * Reads and edits the key files, XML packages, glob lists and icon folders that make up a user's
 * MIME setup. The constructor fixes the folders; later calls build paths on them and read the
 * files afresh, so no file content is held between calls. Key file edits read the whole text,
 * change one key through SetKeyFileValue and replace the file through WriteAtomic. Writers first
 * compare with what is on disk and leave an unchanged file alone; SetOwnTypes also uses that to
 * skip the rebuild of the database.
 */
#include "TMimeStore.h"

#include "PlatFs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

QString EnvFolder(const char *name, const QString &fallback) {
  const QString v = qEnvironmentVariable(name);
  // XDG base folders given as relative paths are ignored.
  return QDir::isAbsolutePath(v) ? QDir::cleanPath(v) : fallback;
}

// A missing, unreadable or empty file all give empty bytes; callers that must know whether the
// file is there check QFile::exists themselves.
QByteArray ReadAll(const QString &file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TStatus WriteAtomic(const QString &file, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(file).absolutePath());
  if (plat::WriteFileAtomic(file, bytes.constData(), size_t(bytes.size()), 0644) != 0)
    return TFailure{QStringLiteral("cannot write ") + file};
  return {};
}

// Empty for a line that is no group header, and also for "[]", which therefore doesn't end the
// group before it.
QString GroupOf(const QString &line) {
  const QString t = line.trimmed();
  if (t.startsWith('[') && t.endsWith(']'))
    return t.mid(1, t.size() - 2);
  return {};
}

// The key of a "key=value" line, or empty for comments and other lines.
QString KeyOf(const QString &line, QString *value = nullptr) {
  const QString t = line.trimmed();
  if (t.isEmpty() || t.startsWith('#') || t.startsWith('['))
    return {};
  // Only the first '=' splits, so "a=b=c" is key a with value "b=c"; a line that starts with '='
  // has no key.
  const int eq = t.indexOf('=');
  if (eq <= 0)
    return {};
  if (value)
    *value = t.mid(eq + 1).trimmed();
  return t.left(eq).trimmed();
}

// A key file's value (as stored, escapes kept), or empty.
QString KeyFileValue(const QByteArray &text, const QString &group, const QString &key) {
  QString current;
  for (const QString &line : QString::fromUtf8(text).split('\n')) {
    const QString g = GroupOf(line);
    if (!g.isEmpty()) {
      current = g;
      continue;
    }
    QString value;
    // The first matching line wins, and a group that appears twice is searched in both places.
    if (current == group && KeyOf(line, &value) == key)
      return value;
  }
  return {};
}

// The key file with key set in group (empty value: the line removed); every
// other line stays as it was. A missing group is added at the end.
QByteArray SetKeyFileValue(const QByteArray &text, const QString &group, const QString &key,
                           const QString &value) {
  // Text ending in a newline splits into one extra empty entry. It is dropped here because the
  // return adds the final newline again; otherwise each edit would grow the file by a blank line.
  QStringList lines = QString::fromUtf8(text).split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  const QString newLine = key + '=' + value;
  QString current;
  int groupEnd = -1; // index after the group's last non-empty line
  bool done = false;
  for (int i = 0; i < lines.size(); ++i) {
    const QString g = GroupOf(lines[i]);
    if (!g.isEmpty()) {
      current = g;
      if (g == group)
        groupEnd = i + 1;
      continue;
    }
    if (current != group)
      continue;
    if (KeyOf(lines[i]) == key) {
      if (value.isEmpty()) {
        lines.removeAt(i--);
      } else if (!done) {
        lines[i] = newLine;
      } else {
        lines.removeAt(i--); // a duplicate line would shadow nothing but confuse readers
      }
      done = true;
      continue;
    }
    // Blank lines don't move the insertion point, so a new key lands before the gap that separates
    // groups: in "[A]", "x=1", "", "[B]" the point for A is 2, right after "x=1".
    if (!lines[i].trimmed().isEmpty())
      groupEnd = i + 1;
  }
  if (!done && !value.isEmpty()) {
    if (groupEnd < 0) {
      if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
        lines << QString();
      lines << '[' + group + ']' << newLine;
    } else {
      lines.insert(groupEnd, newLine);
    }
  }
  return (lines.join('\n') + '\n').toUtf8();
}

const QString kDefaults = QStringLiteral("Default Applications");

} // namespace

TMimeStore::TMimeStore() {
  const QString home = QDir::homePath();
  m_configHome = EnvFolder("XDG_CONFIG_HOME", home + "/.config");
  m_dataHome = EnvFolder("XDG_DATA_HOME", home + "/.local/share");
  // The user's folder goes in first: TypesOfExtensions keeps the earlier of two equal candidates,
  // so the order here settles ties.
  m_dataDirs << m_dataHome;
  QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dirs.isEmpty())
    dirs = QStringLiteral("/usr/local/share:/usr/share");
  for (const QString &d : dirs.split(':', Qt::SkipEmptyParts))
    if (QDir::isAbsolutePath(d))
      m_dataDirs << QDir::cleanPath(d);
}

bool TMimeStore::IsGenericType(const QString &type) {
  return type == QLatin1String("application/octet-stream") || type == QLatin1String("text/plain") ||
         type.startsWith(QLatin1String("inode/"));
}

QString TMimeStore::TypeOfExtension(const QString &ext, const QString &skipPrefix) const {
  return TypesOfExtensions({ext}, skipPrefix).value(ext);
}

// Works in two passes: the first collects the globs2 lines whose lower-case pattern is wanted, the
// second picks a winner for each extension. Case can only be judged in the second, since the
// lookup key has lost it.
QHash<QString, QString> TMimeStore::TypesOfExtensions(const QStringList &exts,
                                                      const QString &skipPrefix) const {
  struct Candidate {
    int weight;
    QString type, glob;
    bool caseSensitive;
  };
  // The globs that could match, by their lower-case text: each file is read
  // once, however many extensions are asked for.
  QHash<QString, QList<Candidate>> byGlob;
  QSet<QString> wanted;
  for (const QString &ext : exts)
    if (ext.size() >= 2 && ext.startsWith('.'))
      wanted.insert(('*' + ext).toLower());
  for (const QString &dir : m_dataDirs) {
    if (wanted.isEmpty())
      break;
    const QByteArray text = ReadAll(dir + "/mime/globs2");
    for (const QByteArray &raw : text.split('\n')) {
      if (raw.isEmpty() || raw.startsWith('#'))
        continue;
      // A line reads weight:type:glob with optional flags, such as "50:video/mp4:*.mp4"; the flag
      // cs marks a case-sensitive glob.
      const QList<QByteArray> f = raw.split(':');
      if (f.size() < 3)
        continue;
      const QString glob = QString::fromUtf8(f[2]);
      const QString key = glob.toLower();
      if (!wanted.contains(key))
        continue;
      const QString type = QString::fromUtf8(f[1]);
      if (IsGenericType(type) || (!skipPrefix.isEmpty() && type.startsWith(skipPrefix)))
        continue;
      byGlob[key].append(
          {f[0].toInt(), type, glob, f.size() > 3 && f[3].split(',').contains("cs")});
    }
  }
  auto media = [](const QString &t) {
    return t.startsWith(QLatin1String("audio/")) || t.startsWith(QLatin1String("video/"));
  };
  QHash<QString, QString> types;
  for (const QString &ext : exts) {
    if (ext.size() < 2 || !ext.startsWith('.'))
      continue;
    const QString pattern = '*' + ext;
    const Candidate *best = nullptr;
    const auto found = byGlob.constFind(pattern.toLower());
    if (found == byGlob.constEnd())
      continue;
    for (const Candidate &c : *found) {
      // A glob "*.C" flagged cs is found for both ".c" and ".C" but accepted just for ".C".
      if (c.glob.compare(pattern, c.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) != 0)
        continue;
      // Being media outranks weight: a video type of weight 50 beats an application type of weight
      // 80. Weights count between two of the same sort, and since the test is strict, an equal
      // weight keeps the earlier one.
      if (!best || (media(c.type) && !media(best->type)) ||
          (media(c.type) == media(best->type) && c.weight > best->weight))
        best = &c;
    }
    // Keyed by the extension as the caller spelled it, so ".MP4" and ".mp4" get an entry each.
    if (best)
      types.insert(ext, best->type);
  }
  return types;
}

QString TMimeStore::DefaultOf(const QString &type) const {
  return KeyFileValue(ReadAll(m_configHome + "/mimeapps.list"), kDefaults, type);
}

// Parses the file once instead of once for each type. Unlike DefaultOf, it shows a key with an
// empty value as an entry.
QHash<QString, QString> TMimeStore::Defaults() const {
  // As KeyFileValue reads it: the first line of a key counts.
  QHash<QString, QString> values;
  QString current;
  for (const QString &line :
       QString::fromUtf8(ReadAll(m_configHome + "/mimeapps.list")).split('\n')) {
    if (const QString g = GroupOf(line); !g.isEmpty()) {
      current = g;
      continue;
    }
    QString value;
    if (current == kDefaults)
      if (const QString key = KeyOf(line, &value); !key.isEmpty() && !values.contains(key))
        values.insert(key, value);
  }
  return values;
}

TStatus TMimeStore::SetDefault(const QString &type, const QString &value) {
  const QString file = m_configHome + "/mimeapps.list";
  const QByteArray old = ReadAll(file);
  // An empty value with no file yet is not treated as already set: the write goes ahead and leaves
  // a file holding a single newline.
  if (KeyFileValue(old, kDefaults, type) == value && (!value.isEmpty() || QFile::exists(file)))
    return {};
  return WriteAtomic(file, SetKeyFileValue(old, kDefaults, type, value));
}

QString TMimeStore::FirstDesktopId(const QString &value) {
  return value.section(';', 0, 0).trimmed();
}

QString TMimeStore::BackupOf(const QString &fileName, const QString &type) const {
  return KeyFileValue(ReadAll(m_configHome + '/' + fileName), kDefaults, type);
}

// Uses the same group as mimeapps.list, so the backup has that file's layout. Clearing an entry
// that is absent writes nothing, even when there is no file.
TStatus TMimeStore::SetBackup(const QString &fileName, const QString &type, const QString &value) {
  const QString file = m_configHome + '/' + fileName;
  const QByteArray old = ReadAll(file);
  if (KeyFileValue(old, kDefaults, type) == value)
    return {};
  return WriteAtomic(file, SetKeyFileValue(old, kDefaults, type, value));
}

QString TMimeStore::DesktopEntryPath(const QString &id) const {
  return m_dataHome + "/applications/" + id;
}

TStatus TMimeStore::WriteDesktopEntry(const QString &id, const QByteArray &contents) {
  if (ReadAll(DesktopEntryPath(id)) == contents)
    return {};
  return WriteAtomic(DesktopEntryPath(id), contents);
}

QString TMimeStore::DesktopEntryValue(const QString &id, const QString &key) const {
  return KeyFileValue(ReadAll(DesktopEntryPath(id)), QStringLiteral("Desktop Entry"), key);
}

QList<TOwnMimeType> TMimeStore::OwnTypes(const QString &package) const {
  QList<TOwnMimeType> types;
  const QByteArray bytes = ReadAll(m_dataHome + "/mime/packages/" + package + ".xml");
  // We write this file without a document type: one that has any (entities
  // to expand) is not ours, and nothing of it is read.
  for (QXmlStreamReader prolog(bytes);
       !prolog.atEnd() && prolog.readNext() != QXmlStreamReader::StartElement;)
    if (prolog.tokenType() == QXmlStreamReader::DTD)
      return {};
  QXmlStreamReader xml(bytes);
  // Continuing at mime-info makes the next call step into its children; other unknown elements are
  // skipped whole.
  while (xml.readNextStartElement()) {
    if (xml.name() == QLatin1String("mime-info"))
      continue;
    if (xml.name() != QLatin1String("mime-type")) {
      xml.skipCurrentElement();
      continue;
    }
    TOwnMimeType t;
    t.Type = xml.attributes().value("type").toString();
    // Each branch must consume its element to the end tag, as readElementText and
    // skipCurrentElement do. A leftover end tag would make readNextStartElement return false and
    // end this loop early. When an element repeats, the last one counts.
    while (xml.readNextStartElement()) {
      if (xml.name() == QLatin1String("comment"))
        t.Comment = xml.readElementText();
      else if (xml.name() == QLatin1String("glob")) {
        t.Pattern = xml.attributes().value("pattern").toString();
        xml.skipCurrentElement();
      } else if (xml.name() == QLatin1String("icon")) {
        t.Icon = xml.attributes().value("name").toString();
        xml.skipCurrentElement();
      } else
        xml.skipCurrentElement();
    }
    types << t;
  }
  return types;
}

TResult<bool> TMimeStore::SetOwnTypes(const QString &package, const QList<TOwnMimeType> &types) {
  const QString mimeDir = m_dataHome + "/mime";
  const QString file = mimeDir + "/packages/" + package + ".xml";
  QByteArray bytes;
  if (!types.isEmpty()) {
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement("mime-info");
    xml.writeDefaultNamespace("http://www.freedesktop.org/standards/shared-mime-info");
    for (const TOwnMimeType &t : types) {
      xml.writeStartElement("mime-type");
      xml.writeAttribute("type", t.Type);
      if (!t.Comment.isEmpty())
        xml.writeTextElement("comment", t.Comment);
      if (!t.Icon.isEmpty()) {
        xml.writeEmptyElement("icon");
        xml.writeAttribute("name", t.Icon);
      }
      xml.writeEmptyElement("glob");
      xml.writeAttribute("pattern", t.Pattern);
      xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
  }
  const bool exists = QFile::exists(file);
  if (types.isEmpty()) {
    if (!exists)
      return true;
    if (!QFile::remove(file))
      return TFailure{QStringLiteral("cannot remove ") + file};
  } else {
    if (exists && ReadAll(file) == bytes)
      return true;
    if (const TStatus written = WriteAtomic(file, bytes); !written)
      return TFailure{written.Error()};
  }
  QProcess p;
  p.start(QStringLiteral("update-mime-database"), {mimeDir});
  // waitForFinished comes first because the exit status and code mean something only once the
  // process has ended. A tool that cannot be started thus gives false, not a failure; the call
  // blocks for up to 60 seconds.
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// context, name and suffix go in through one arg call, so a '%' followed by a digit in one of them
// is not taken for a place to fill.
QString TMimeStore::IconPath(int size, const QString &context, const QString &name,
                             const QString &suffix) const {
  return QStringLiteral("%1/icons/hicolor/%2x%2/%3/%4.%5")
      .arg(m_dataHome)
      .arg(size)
      .arg(context, name, suffix);
}

TResult<bool> TMimeStore::InstallIcon(const QString &sourceFile, int size, const QString &context,
                                      const QString &name) {
  const QByteArray bytes = ReadAll(sourceFile);
  if (bytes.isEmpty())
    return false;
  const QString target = IconPath(size, context, name, QFileInfo(sourceFile).suffix().toLower());
  if (ReadAll(target) == bytes)
    return true;
  if (const TStatus written = WriteAtomic(target, bytes); !written)
    return TFailure{written.Error()};
  return true;
}

QString TMimeStore::QuoteExecArgument(const QString &argument) {
  // An argument without reserved characters stays bare, as desktop
  // entries allow; simple readers (xdg-mime among them) take the
  // first word of Exec as the program and cannot read quotes.
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  const bool needsQuotes =
      argument.isEmpty() ||
      std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
  // A blank in "a b" brings quotes, while "50%" stays bare and becomes "50%%". Each character is
  // added after its escape, so a single backslash is first two within quotes and four after the
  // last replace.
  QString quoted = needsQuotes ? QStringLiteral("\"") : QString();
  for (const QChar c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      quoted += '\\';
    else if (c == '%')
      quoted += '%';
    quoted += c;
  }
  if (needsQuotes)
    quoted += '"';
  // The key file's own escape comes on top: a reader first turns "\\" back
  // into "\", then applies the quoting above.
  quoted.replace('\\', QStringLiteral("\\\\"));
  return quoted;
}
