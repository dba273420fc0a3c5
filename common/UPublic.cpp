#include "UPublic.h"

#include "PlatElfNote.h"
#include "PlatFs.h"
#include "PlatNames.h"
#include "PlatProcess.h"
#include "PlatText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char16_t AsciiUpperChar(char16_t c) {
  return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

bool SameNoCase(QStringView a, QStringView b) {
  if (a.size() != b.size())
    return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (AsciiUpperChar(a[i].unicode()) != AsciiUpperChar(b[i].unicode()))
      return false;
  return true;
}

// Length of the UTF-8 sequence starting with lead (1 for a stray byte).
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0)
    return 4;
  if (lead >= 0xE0)
    return 3;
  if (lead >= 0xC0)
    return 2;
  return 1;
}

// Converts with iconv. An unconvertible sequence (one byte of the source, or
// one whole character when the source is UTF-8) becomes bad and clears
// *lossless.
QByteArray Iconv(const char *to, const char *from, const QByteArray &in, const QByteArray &bad,
                 bool *lossless) {
  if (lossless)
    *lossless = true;
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1))
    return {};
  const bool fromUtf8 = strcmp(from, "UTF-8") == 0;
  QByteArray out;
  out.reserve(in.size() * 2);
  char buf[4096];
  char *src = const_cast<char *>(in.constData());
  size_t left = size_t(in.size());
  while (left > 0) {
    char *dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, dst - buf);
    if (r == size_t(-1)) {
      if (errno == E2BIG)
        continue;
      if (lossless)
        *lossless = false;
      out.append(bad);
      const size_t step =
          std::min(left, fromUtf8 ? Utf8Length(static_cast<unsigned char>(*src)) : size_t(1));
      src += step;
      left -= step;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

} // namespace

QString DecodeText(const QByteArray &bytes) {
  return plat::DecodeUndeclaredText(bytes);
}

QByteArray EncodeText(const QString &text) {
  QByteArray bytes = text.toUtf8();
  if (DecodeText(bytes) != text)
    bytes.prepend("\xEF\xBB\xBF");
  return bytes;
}

QString DecodeGbk(const QByteArray &bytes) {
  return plat::GbkToText(bytes);
}

QByteArray EncodeGbk(const QString &text, bool *lossless) {
  return Iconv("GBK", "UTF-8", text.toUtf8(), "?", lossless);
}

QString AsciiUpper(const QString &text) {
  QString out = text;
  for (QChar &c : out)
    c = QChar(AsciiUpperChar(c.unicode()));
  return out;
}

// ---- INI files -------------------------------------------------------------

namespace {

QStringList IniLines(const QString &iniFile) {
  QFile f(iniFile);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  QStringList lines = DecodeText(f.readAll()).split(u'\n');
  for (QString &l : lines)
    if (l.endsWith(u'\r'))
      l.chop(1);
  if (!lines.isEmpty() && lines.last().isEmpty())
    lines.removeLast();
  return lines;
}

// "[name]" (blanks around allowed): true with the name.
bool IsSectionLine(const QString &line, QStringView &name) {
  QStringView t = QStringView(line).trimmed();
  if (!t.startsWith(u'['))
    return false;
  const qsizetype close = t.indexOf(u']');
  if (close < 0)
    return false;
  name = t.sliced(1, close - 1).trimmed();
  return true;
}

// "key=value": true with both parts trimmed; comments and other lines false.
bool IsKeyLine(const QString &line, QStringView &key, QStringView &value) {
  QStringView t = QStringView(line).trimmed();
  if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#') || t.startsWith(u'['))
    return false;
  const qsizetype eq = t.indexOf(u'=');
  if (eq < 0)
    return false;
  key = t.first(eq).trimmed();
  value = t.sliced(eq + 1).trimmed();
  return true;
}

QString OneLine(const QString &text) {
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  t.replace(u'\r', u' ');
  t.replace(u'\n', u' ');
  return t;
}

} // namespace

QString ReadIniValue(const QString &iniFile, const QString &section, const QString &key,
                     const QString &defaultValue) {
  const QStringList lines = IniLines(iniFile);
  bool inSection = false;
  for (const QString &line : lines) {
    QStringView name, k, v;
    if (IsSectionLine(line, name)) {
      if (inSection)
        break; // the first section of that name holds the value
      inSection = SameNoCase(name, QStringView(section).trimmed());
    } else if (inSection && IsKeyLine(line, k, v) && SameNoCase(k, QStringView(key).trimmed())) {
      return v.toString();
    }
  }
  return defaultValue;
}

TStatus WriteIniValue(const QString &iniFile, const QString &section, const QString &key,
                      const QString &value) {
  QStringList lines = IniLines(iniFile);
  const QString sec = OneLine(section).trimmed();
  const QString k = OneLine(key).trimmed();
  const QString v = OneLine(value).trimmed();
  qsizetype start = -1;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QStringView name;
    if (IsSectionLine(lines[i], name) && SameNoCase(name, sec)) {
      start = i;
      break;
    }
  }
  if (start < 0) {
    if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
      lines.append(QString());
    lines.append(u'[' + sec + u']');
    lines.append(k + u'=' + v);
  } else {
    qsizetype insertAt = start + 1;
    bool done = false;
    for (qsizetype i = start + 1; i < lines.size(); ++i) {
      QStringView name, lk, lv;
      if (IsSectionLine(lines[i], name))
        break;
      if (IsKeyLine(lines[i], lk, lv) && SameNoCase(lk, k)) {
        lines[i] = lk.toString() + u'=' + v; // the file's spelling of the key stays
        done = true;
        break;
      }
      if (!lines[i].trimmed().isEmpty())
        insertAt = i + 1;
    }
    if (!done)
      lines.insert(insertAt, k + u'=' + v);
  }
  // Read back as written, even where the detector would take the UTF-8 for GBK.
  const QByteArray bytes = EncodeText(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
  const int err = plat::WriteFileAtomic(iniFile, bytes.constData(), size_t(bytes.size()));
  if (err != 0)
    return TFailure{QStringLiteral("无法写入 ") + iniFile + QStringLiteral(": ") +
                    QString::fromLocal8Bit(strerror(err))};
  return {};
}

// ---- Strings ---------------------------------------------------------------

QStringList SplitText(const QString &text, QChar separator) {
  QStringList list;
  if (text.isEmpty())
    return list;
  qsizetype from = 0;
  qsizetype at;
  while ((at = text.indexOf(separator, from)) >= 0) {
    list.append(text.mid(from, at - from));
    from = at + 1;
  }
  if (from < text.size())
    list.append(text.mid(from));
  return list;
}

void SplitFirst(const QString &text, QChar separator, QString &left, QString &right) {
  left.clear();
  right.clear();
  if (text.isEmpty())
    return;
  const qsizetype at = text.indexOf(separator);
  if (at < 0) {
    left = text;
    return;
  }
  left = text.left(at);
  right = text.mid(at + 1);
}

void SplitDelimited(QStringList &list, const QString &text, QChar delimiter) {
  // An empty text holds no piece at all.
  list = text.isEmpty() ? QStringList() : text.split(delimiter);
}

bool TextInList(const QString &text, const QStringList &list) {
  for (const QString &item : list)
    if (SameNoCase(text, item))
      return true;
  return false;
}

QString DateDigits(const QDateTime &value) {
  const QDate d = value.date();
  return QString::asprintf("%.4d%.2d%.2d", d.year(), d.month(), d.day());
}

QString TimeDigits(const QDateTime &value) {
  const QTime t = value.time();
  return QString::asprintf("%.2d%.2d%.2d", t.hour(), t.minute(), t.second());
}

bool IsInteger(QStringView text) {
  qsizetype i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  if (i == text.size())
    return false;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < u'0' || c > u'9')
      return false;
    value = value * 10 + (c - u'0');
    if (value > int64_t(INT32_MAX) + 1)
      return false;
  }
  return negative || value <= INT32_MAX;
}

void ReplaceEvery(QString &text, const QString &oldText, const QString &newText) {
  if (oldText.isEmpty())
    return;
  // QString::replace scans left to right and never rescans inserted text.
  text.replace(oldText, newText, Qt::CaseSensitive);
}

QString PadText(const QString &text, const QString &side, int width, const QString &pad) {
  if (text.size() > width)
    return text;
  const QString fill = pad.repeated(width - int(text.size()));
  const QString s = AsciiUpper(side);
  if (s == u"L")
    return fill + text;
  if (s == u"R")
    return text + fill;
  return text;
}

// ---- Programs and processes ------------------------------------------------

QString AppFolder() {
  const QString exe = plat::SelfExePath();
  return exe.left(exe.lastIndexOf(u'/') + 1);
}

QStringList SplitCommandLine(const QString &commandLine) {
  QStringList args;
  QString current;
  bool inQuotes = false, inToken = false;
  for (QChar c : commandLine) {
    if (c == u'"') {
      inQuotes = !inQuotes;
      inToken = true; // "" is an empty argument
    } else if (!inQuotes && (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r')) {
      if (inToken)
        args.append(current);
      current.clear();
      inToken = false;
    } else {
      current += c;
      inToken = true;
    }
  }
  if (inToken)
    args.append(current);
  return args;
}

namespace {

bool IsExecutableFile(const QString &path) {
  const QByteArray p = plat::NameToBytes(path);
  struct stat st;
  return stat(p.constData(), &st) == 0 && S_ISREG(st.st_mode) && access(p.constData(), X_OK) == 0;
}

// Starts a program on its own (reaped in the background); whether it started.
bool StartDetached(const QString &program, const QStringList &args, const QString &folder) {
  const pid_t pid = plat::SpawnProcess(program, args, folder);
  if (pid < 0)
    return false;
  plat::ReapInBackground(pid);
  return true;
}

} // namespace

bool StartWithShell(const QString &target, const QStringList &parameters, const QString &folder) {
  if (target.isEmpty())
    return false;
  // Executables start directly; everything else goes to the desktop's opener.
  // A relative name is looked for in the working folder first.
  QString program = target;
  if (!target.startsWith(u'/') && !folder.isEmpty() &&
      IsExecutableFile(QDir(folder).filePath(target)))
    program = QDir(folder).filePath(target);
  if (program.contains(u'/') && IsExecutableFile(program))
    return StartDetached(program, parameters, folder);
  QString item = target;
  // xdg-open takes a leading "-" for an option it does not know.
  if (item.startsWith(u'-'))
    item = QStringLiteral("./") + item;
  return StartDetached(QStringLiteral("xdg-open"), {item}, folder);
}

bool ShellRun(const QString &target) {
  return StartWithShell(target, {}, {});
}

bool ShellOpen(const QString &target, bool show) {
  // Linux has no hidden start for a window of another program; show is moot.
  (void)show;
  return StartWithShell(target, {}, {});
}

bool RunProcess(const QString &commandLine, bool wait, bool show) {
  (void)show;
  QStringList args = SplitCommandLine(commandLine);
  if (args.isEmpty())
    return false;
  const QString program = args.takeFirst();
  const pid_t pid = plat::SpawnProcess(program, args);
  if (pid < 0)
    return false;
  if (wait)
    plat::WaitProcess(pid);
  else
    plat::ReapInBackground(pid);
  return true;
}

namespace {

QString AsciiLower(const QString &text) {
  QString out = text;
  for (QChar &c : out)
    if (c >= u'A' && c <= u'Z')
      c = QChar(c.unicode() + 32);
  return out;
}

bool SameUser(pid_t pid) {
  uid_t uid;
  return plat::ProcessUid(pid, uid) && uid == getuid();
}

} // namespace

void KillProcessByName(const QString &exeName, int graceMs) {
  const QString wanted = AsciiLower(exeName);
  if (wanted.isEmpty())
    return;
  plat::EndMatchingProcesses(
      [&](pid_t pid) { return SameUser(pid) && AsciiLower(plat::ProcessExeName(pid)) == wanted; },
      graceMs);
}

void KillProcessByPath(const QString &exePath, int graceMs) {
  if (exePath.isEmpty())
    return;
  // The kernel names executables by their resolved path; so must we.
  const QFileInfo info(exePath);
  QString wanted = info.canonicalFilePath();
  if (wanted.isEmpty())
    wanted = QDir::cleanPath(info.absoluteFilePath());
  plat::EndMatchingProcesses(
      [&](pid_t pid) { return SameUser(pid) && plat::ProcessExePath(pid) == wanted; }, graceMs);
}

// ---- Version information ---------------------------------------------------

namespace {

constexpr uint32_t kVersionNoteType = 0x5644;

bool ReadVersionNote(const QString &file, uint16_t numbers[4], TVersion *version) {
  QByteArray desc;
  if (!plat::ReadElfNote(file, "Vidora", kVersionNoteType, desc) || desc.size() < 8)
    return false;
  memcpy(numbers, desc.constData(), 8);
  if (!version)
    return true;
  QString *fields[] = {&version->CompanyName,      &version->FileDescription,
                       &version->FileVersion,      &version->InternalName,
                       &version->LegalCopyright,   &version->LegalTrademarks,
                       &version->OriginalFilename, &version->ProductName,
                       &version->ProductVersion,   &version->Comments};
  static const char *const keys[] = {
      "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
      "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments"};
  for (QString *f : fields)
    f->clear();
  for (const QByteArray &pair : desc.mid(8).split('\0')) {
    const qsizetype eq = pair.indexOf('=');
    if (eq <= 0)
      continue;
    const QByteArray key = pair.left(eq);
    for (int i = 0; i < 10; ++i)
      if (key == keys[i])
        *fields[i] = QString::fromUtf8(pair.mid(eq + 1));
  }
  return true;
}

} // namespace

bool ReadVersionBlockOf(const QString &file, TVersion &version) {
  uint16_t numbers[4];
  version = TVersion();
  return ReadVersionNote(file, numbers, &version);
}

TVersion ReadVersionBlock() {
  TVersion v;
  if (!ReadVersionBlockOf(plat::SelfExePath(), v)) {
    const QString none = QStringLiteral("版本信息不可用");
    v = {none, none, none, none, none, none, none, none, none, none};
  }
  return v;
}

bool ReadFileVersion(const QString &file, uint16_t &major, uint16_t &minor, uint16_t &release,
                     uint16_t &build) {
  major = minor = release = build = 0;
  uint16_t n[4];
  if (!ReadVersionNote(file, n, nullptr))
    return false;
  major = n[0];
  minor = n[1];
  release = n[2];
  build = n[3];
  return true;
}
