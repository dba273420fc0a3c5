#include "UFile.h"

#include "PlatFs.h"
#include "PlatNames.h"
#include "UPublic.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QImage>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

// ---- Listings and the series search ----------------------------------------

namespace {

QString WithSlash(const QString &folder) {
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

// File names (no folders) of folder, sorted byte-wise so a series keeps its
// order whatever the file system yields.
QStringList FileNamesOf(const QString &folder) {
  std::vector<plat::DirEntry> entries;
  QStringList names;
  if (folder.isEmpty() || !plat::ReadFolder(folder, entries))
    return names;
  std::vector<QByteArray> raw;
  raw.reserve(entries.size());
  for (plat::DirEntry &e : entries)
    if (!e.isDir)
      raw.push_back(std::move(e.name));
  std::sort(raw.begin(), raw.end());
  names.reserve(qsizetype(raw.size()));
  for (const QByteArray &n : raw)
    names.append(plat::NameFromBytes(n));
  return names;
}

bool IsLetter(QStringView middle) {
  if (middle.size() != 1)
    return false;
  const char16_t c = middle[0].unicode();
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// What differs between a and b once their common head and then their common
// tail are dropped.
struct TMiddles {
  QStringView a, b;
};
TMiddles MiddlesOf(QStringView a, QStringView b) {
  qsizetype head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head])
    ++head;
  qsizetype ea = a.size(), eb = b.size();
  while (ea > head && eb > head && a[ea - 1] == b[eb - 1]) {
    --ea;
    --eb;
  }
  return {a.mid(head, ea - head), b.mid(head, eb - head)};
}

} // namespace

QStringList ListFiles(const QString &folder, const QString &filter) {
  QStringList out;
  const QString base = WithSlash(folder);
  const QString wanted = AsciiUpper(filter);
  const bool all = wanted == u"*.*";
  for (const QString &name : FileNamesOf(folder))
    if (all || AsciiUpper(FileExtOf(name)) == wanted)
      out.append(base + name);
  return out;
}

QStringList ListFilesOfTypes(const QString &folder, const QStringList &extensions) {
  QStringList out;
  const QString base = WithSlash(folder);
  for (const QString &name : FileNamesOf(folder))
    if (TextInList(FileExtOf(name), extensions))
      out.append(base + name);
  return out;
}

void StripCommonEnds(QString &a, QString &b) {
  const TMiddles m = MiddlesOf(a, b);
  const QString ma = m.a.toString(), mb = m.b.toString();
  a = ma;
  b = mb;
}

void AddUnique(const QString &text, QStringList &list) {
  if (!TextInList(text, list))
    list.append(text);
}

namespace {

// The result of the series search with the upper-cased names beside it, so
// AddUnique's test costs a hash look-up instead of a walk of the list.
struct UniqueList {
  QStringList list;
  QSet<QString> keys;
  void Add(const QString &text) {
    const QString key = AsciiUpper(text);
    if (!keys.contains(key)) {
      keys.insert(key);
      list.append(text);
    }
  }
};

QString StemOf(const QString &name) {
  return name.left(name.size() - FileExtOf(name).size());
}

// Whether cand continues ref's series: after dropping the common head and
// tail of the two stems, both middles are integers (compared as text, so "09"
// precedes "10" and "9" does not) or both single letters, ref's first.
// Views only: this runs for every reference/candidate pair.
bool Follows(QStringView refStem, QStringView candStem) {
  if (candStem.size() < refStem.size())
    return false;
  const TMiddles m = MiddlesOf(refStem, candStem);
  const QStringView refMiddle = m.a, candMiddle = m.b;
  // Both kinds of middle are ASCII, where QString's order is the byte order.
  const bool numbers = IsInteger(refMiddle) && IsInteger(candMiddle);
  const bool letters = !numbers && IsLetter(refMiddle) && IsLetter(candMiddle);
  return (numbers || letters) && refMiddle < candMiddle;
}

struct Candidate {
  QString name, stem, key;
};

// Walks the candidates for one reference; a candidate whose upper-cased name
// is already in the result can never be added again, so it leaves the walk
// for good. That keeps choosing a whole series linear instead of quadratic.
void AddFollowers(const QString &reference, QList<Candidate> &candidates, UniqueList &result) {
  const QString refStem = StemOf(reference);
  qsizetype kept = 0;
  for (qsizetype i = 0; i < candidates.size(); ++i) {
    Candidate &cand = candidates[i];
    if (result.keys.contains(cand.key))
      continue;
    if (cand.name == reference || Follows(refStem, cand.stem)) {
      result.keys.insert(cand.key);
      result.list.append(cand.name);
      continue;
    }
    if (kept != i)
      candidates[kept] = std::move(cand);
    ++kept;
  }
  candidates.resize(kept);
}

QList<Candidate> CandidatesOf(const QStringList &names) {
  QList<Candidate> out;
  out.reserve(names.size());
  for (const QString &name : names)
    out.append({name, StemOf(name), AsciiUpper(name)});
  return out;
}

} // namespace

void FindFollowers(const QString &reference, const QStringList &candidates, QStringList &result) {
  UniqueList unique;
  for (const QString &r : result)
    unique.Add(r);
  unique.list = result; // entries already there stay as they were
  QList<Candidate> cands = CandidatesOf(candidates);
  AddFollowers(reference, cands, unique);
  result = unique.list;
}

QStringList FindSeriesFiles(const QStringList &files, const QStringList &extensions) {
  if (files.isEmpty())
    return {};
  const QString folder = FolderOf(files.first());
  QStringList references, names;
  for (const QString &f : files)
    if (TextInList(FileExtOf(f), extensions))
      references.append(f.mid(folder.size()));
  for (const QString &name : FileNamesOf(folder))
    if (TextInList(FileExtOf(name), extensions))
      names.append(name);
  QList<Candidate> candidates = CandidatesOf(names);
  UniqueList result;
  for (const QString &ref : references) {
    if (candidates.isEmpty())
      break;
    AddFollowers(ref, candidates, result);
  }
  for (QString &r : result.list)
    r.prepend(folder);
  return result.list;
}

// ---- Paths and folders -----------------------------------------------------

bool ForceFolder(const QString &path) {
  bool ok = false;
  QString level;
  for (const QString &piece : SplitText(path, u'/')) {
    level += piece + u'/';
    const QByteArray p = plat::NameToBytes(level);
    struct stat st;
    ok = (stat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode)) || mkdir(p.constData(), 0777) == 0;
  }
  return ok;
}

QString FileNameOf(const QString &path) {
  return path.mid(path.lastIndexOf(u'/') + 1);
}

QString FolderOf(const QString &path) {
  // A bare name gives "/", the literal counterpart of the single backslash.
  const QString folder = path.left(path.lastIndexOf(u'/') + 1);
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString FileExtOf(const QString &path) {
  const QString name = FileNameOf(path);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot);
}

int64_t DiskFreeBytes(const QString &path) {
  return plat::FreeBytes(path);
}

// ---- Queries of one file ---------------------------------------------------

namespace {

bool StatOf(const QString &file, struct stat &st) {
  return !file.isEmpty() && stat(plat::NameToBytes(file).constData(), &st) == 0;
}

} // namespace

QDateTime FileTimeOf(const QString &file) {
  struct stat st;
  if (!StatOf(file, st))
    return {};
  // The packed date-time of the old file systems kept even seconds only.
  const qint64 secs = qint64(st.st_mtim.tv_sec) & ~qint64(1);
  return QDateTime::fromSecsSinceEpoch(secs);
}

int64_t FileSizeOf(const QString &file) {
  struct stat st;
  if (!StatOf(file, st))
    return -1;
  return S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
}

TResult<QString> FileVersionText(const QString &file) {
  struct stat st;
  if (!StatOf(file, st))
    return TFailure{QStringLiteral("指定文件未找到")};
  uint16_t a, b, c, d;
  ReadFileVersion(file, a, b, c, d);
  return QStringLiteral("%1.%2.%3.%4").arg(a).arg(b).arg(c).arg(d);
}

bool HasAttributes(const QString &file, unsigned bits) {
  struct stat st;
  if (!StatOf(file, st))
    return false;
  unsigned attr = 0;
  if (!(st.st_mode & S_IWUSR))
    attr |= faReadOnly;
  if (FileNameOf(file).startsWith(u'.'))
    attr |= faHidden;
  if (S_ISDIR(st.st_mode))
    attr |= faDirectory;
  if (S_ISREG(st.st_mode))
    attr |= faArchive;
  if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
    attr |= faExecutable;
  return (attr & bits) == bits;
}

// ---- Replacing files -------------------------------------------------------

namespace {

bool WriteAll(int fd, const char *data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Copies the open source into a temporary file beside target and renames it
// over target; target is untouched on any failure.
bool CopyFdOver(int in, mode_t mode, const QString &target) {
  QString temp;
  const int out = plat::CreateTempBeside(target, temp);
  if (out < 0)
    return false;
  bool ok = true;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      ok = false;
    if (n <= 0)
      break;
    if (!WriteAll(out, buf, size_t(n))) {
      ok = false;
      break;
    }
  }
  ok = ok && fchmod(out, mode & 0777) == 0 && fsync(out) == 0;
  // Renamed while open: the temporary file's lock holds until it has its name.
  ok = ok && plat::RenameReplace(temp, target) == 0;
  if (!ok)
    unlink(plat::NameToBytes(temp).constData());
  close(out);
  if (ok)
    plat::SyncFolderOf(target);
  return ok;
}

} // namespace

bool CopyFileOver(const QString &source, const QString &target) {
  if (source.isEmpty() || target.isEmpty())
    return false;
  const int in = open(plat::NameToBytes(source).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return false;
  struct stat st;
  const bool ok = fstat(in, &st) == 0 && S_ISREG(st.st_mode) && CopyFdOver(in, st.st_mode, target);
  close(in);
  return ok;
}

bool MoveFileOver(const QString &source, const QString &target) {
  if (source.isEmpty() || target.isEmpty())
    return false;
  const QString full = plat::AbsoluteName(target);
  // rename replaces the target in one step; it is never deleted beforehand.
  if (plat::RenameReplace(source, full) == 0)
    return true;
  struct stat st;
  if (!StatOf(source, st) || HasAttributes(source, faReadOnly))
    return false;
  if (!CopyFileOver(source, full))
    return false;
  unlink(plat::NameToBytes(source).constData());
  return true;
}

bool LaunchFile(const QString &file, const QString &parameters, const QString &folder, bool show) {
  (void)show;
  return StartWithShell(file, SplitCommandLine(parameters), folder);
}

// ---- Files we own ----------------------------------------------------------

bool FolderWritable(const QString &folder) {
  const QByteArray name = plat::NameToBytes(folder);
  // An unnamed file leaves nothing behind, even when we are killed.
  int fd = ::open(name.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
    return false;
  // A file system without unnamed files: a named one, removed at once.
  QByteArray probe = name + (name.endsWith('/') ? "" : "/") + ".vidora-write-XXXXXX";
  fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0)
    return false;
  ::close(fd);
  ::unlink(probe.constData());
  return true;
}

bool WriteFileAtomic(const QString &file, const QByteArray &bytes) {
  return plat::WriteFileAtomic(file, bytes.constData(), size_t(bytes.size())) == 0;
}

int RenameNoReplace(const QString &from, const QString &to) {
  return plat::RenameNoReplace(from, to);
}

// ---- Zip archives ----------------------------------------------------------

namespace {

// A new private file beside `name` in the folder dirFd, never one that is
// there already nor one a link leads to; its name goes into temp.
int CreateTempAt(int dirFd, const QByteArray &name, const char *tag, QByteArray &temp) {
  int out = -1;
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    temp = "." + name + tag + QByteArray::number(getpid()) + "." + QByteArray::number(attempt);
    out =
        openat(dirFd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 && errno != EEXIST)
      break;
  }
  return out;
}

// The components of an entry name below the target folder; false for a name
// that is absolute, names a drive or climbs with "..". Backslashes count as
// separators, as the archives made on Windows use them.
bool EntryParts(QString name, QStringList &parts, bool &isDir) {
  name.replace(u'\\', u'/');
  parts.clear();
  if (name.isEmpty() || name.startsWith(u'/') || (name.size() >= 2 && name[1] == u':'))
    return false;
  isDir = name.endsWith(u'/');
  for (const QString &piece : name.split(u'/', Qt::SkipEmptyParts)) {
    if (piece == u"..")
      return false;
    if (piece != u".")
      parts.append(piece);
  }
  return true;
}

// Opens (creating missing levels) the folder dirs below rootFd, refusing any
// level that is a symbolic link, so nothing lands outside the target.
int OpenFolderChain(int rootFd, const QStringList &dirs) {
  int fd = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
  for (const QString &d : dirs) {
    if (fd < 0)
      return -1;
    const QByteArray n = plat::NameToBytes(d);
    if (mkdirat(fd, n.constData(), 0755) != 0 && errno != EEXIST) {
      close(fd);
      return -1;
    }
    const int next = openat(fd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  return fd;
}

// The running count of an extraction against its limits.
struct TUnzipBudget {
  TUnzipLimits Limits;
  int64_t ArchiveBytes = 0;
  int64_t Total = 0;
  int64_t NextSpaceCheck = 0;
  QString Why;

  // Whether n more bytes may be written to out.
  bool Take(int out, int64_t n) {
    Total += n;
    if (Total > Limits.MaxTotalBytes) {
      Why = QStringLiteral("解压后的数据超过 %1 字节").arg(Limits.MaxTotalBytes);
      return false;
    }
    if (Limits.MaxRatio > 0 && Total > Limits.RatioFrom &&
        double(Total) > Limits.MaxRatio * double(std::max<int64_t>(ArchiveBytes, 1))) {
      Why = QStringLiteral("解压后的数据超过压缩包大小的 %1 倍").arg(Limits.MaxRatio);
      return false;
    }
    if (Limits.KeepFreeBytes > 0 && Total >= NextSpaceCheck) {
      // Looked at every MiB: cheap, and the reserve is far larger.
      NextSpaceCheck = Total + (1 << 20);
      struct statvfs sv;
      if (fstatvfs(out, &sv) == 0 &&
          int64_t(sv.f_bavail) * int64_t(sv.f_frsize) - (1 << 20) < Limits.KeepFreeBytes) {
        Why = QStringLiteral("磁盘剩余空间将少于 %1 MB").arg(Limits.KeepFreeBytes >> 20);
        return false;
      }
    }
    return true;
  }
};

// Writes one entry into a temporary file of dirFd and renames it over name;
// budget counts the unpacked bytes against the limits.
bool ExtractEntry(zip_t *za, zip_uint64_t index, int dirFd, const QByteArray &name, mode_t mode,
                  time_t mtime, TUnzipBudget &budget) {
  zip_file_t *zf = zip_fopen_index(za, index, 0);
  if (!zf)
    return false;
  QByteArray temp;
  int out = CreateTempAt(dirFd, name, ".", temp);
  bool ok = out >= 0;
  char buf[1 << 16];
  while (ok) {
    const zip_int64_t n = zip_fread(zf, buf, sizeof buf);
    if (n < 0)
      ok = false; // a damaged entry (also a CRC mismatch)
    if (n <= 0)
      break;
    ok = budget.Take(out, n) && WriteAll(out, buf, size_t(n));
  }
  zip_fclose(zf);
  if (out < 0)
    return false;
  if (ok) {
    const timespec times[2] = {{0, UTIME_OMIT}, {mtime, 0}};
    futimens(out, times);
    ok = fchmod(out, mode) == 0 && fsync(out) == 0;
  }
  ok = close(out) == 0 && ok;
  ok = ok && renameat(dirFd, temp.constData(), dirFd, name.constData()) == 0;
  if (!ok)
    unlinkat(dirFd, temp.constData(), 0);
  return ok;
}

bool UnzipInto(const QString &folder, const QString &archive, TUnzipBudget &budget) {
  int zerr = 0;
  zip_t *za = zip_open(plat::NameToBytes(archive).constData(), ZIP_RDONLY, &zerr);
  if (!za)
    return false;
  ForceFolder(folder);
  const int rootFd =
      open(plat::NameToBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) {
    zip_discard(za);
    return false;
  }
  bool allOk = true;
  struct stat ast;
  budget.ArchiveBytes = stat(plat::NameToBytes(archive).constData(), &ast) == 0 ? ast.st_size : 0;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const zip_uint64_t index = zip_uint64_t(i);
    // Names without the UTF-8 flag are mostly GBK; DecodeText takes valid
    // UTF-8 as it is and reads the rest as GBK.
    const char *raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    zip_stat_t st;
    QStringList parts;
    bool isDir = false;
    if (!raw || zip_stat_index(za, index, 0, &st) != 0 ||
        !EntryParts(DecodeText(QByteArray(raw)), parts, isDir)) {
      allOk = false;
      continue;
    }
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    mode_t mode = 0644;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
      const mode_t stored = mode_t(attributes >> 16);
      const mode_t type = stored & S_IFMT;
      if (type == S_IFDIR)
        isDir = true;
      else if (type != 0 && type != S_IFREG) {
        allOk = false; // links and devices are refused
        continue;
      }
      if (stored & 0777)
        mode = stored & 0755; // never set-uid, set-gid or writable by others
    }
    if (parts.isEmpty())
      continue;
    if (isDir) {
      const int fd = OpenFolderChain(rootFd, parts);
      if (fd < 0)
        allOk = false;
      else
        close(fd);
      continue;
    }
    const int64_t room = std::max<int64_t>(0, budget.Limits.MaxTotalBytes - budget.Total);
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(room)) {
      budget.Why = QStringLiteral("解压后的数据超过 %1 字节").arg(budget.Limits.MaxTotalBytes);
      allOk = false; // declared beyond the cap: not even started
      continue;
    }
    const QByteArray name = plat::NameToBytes(parts.takeLast());
    const int dirFd = OpenFolderChain(rootFd, parts);
    const time_t mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : time(nullptr);
    if (dirFd < 0 || !ExtractEntry(za, index, dirFd, name, mode, mtime, budget))
      allOk = false;
    if (dirFd >= 0)
      close(dirFd);
    if (!budget.Why.isEmpty())
      break; // a bound was reached: nothing further is unpacked
  }
  close(rootFd);
  zip_discard(za);
  return allOk;
}

} // namespace

bool UnzipAll(const QString &folder, const QString &archive, int64_t maxTotalBytes) {
  TUnzipLimits limits;
  limits.MaxTotalBytes = maxTotalBytes;
  return UnzipAll(folder, archive, limits);
}

bool UnzipAll(const QString &folder, const QString &archive, const TUnzipLimits &limits,
              QString *why) {
  TUnzipBudget budget;
  budget.Limits = limits;
  const bool ok = UnzipInto(folder, archive, budget);
  if (why)
    *why = budget.Why;
  return ok;
}

// ---- Installing into a folder -----------------------------------------------

namespace {

QString Real(const QByteArray &path) {
  char *r = realpath(path.constData(), nullptr);
  if (!r)
    return {};
  const QString out = plat::NameFromBytes(QByteArray(r));
  free(r);
  return out;
}

bool Fail(QString *why, const QString &text) {
  if (why)
    *why = text;
  return false;
}

// Copies source into a new temporary file of dirFd and renames it onto name
// (for a source on another file system).
bool CopyInto(const QString &source, int dirFd, const QByteArray &name) {
  const int in = open(plat::NameToBytes(source).constData(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return false;
  struct stat st;
  QByteArray temp;
  int out = -1;
  if (fstat(in, &st) == 0 && S_ISREG(st.st_mode))
    out = CreateTempAt(dirFd, name, ".move-", temp);
  bool ok = out >= 0;
  char buf[1 << 16];
  while (ok) {
    const ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      ok = false;
    if (n <= 0)
      break;
    ok = WriteAll(out, buf, size_t(n));
  }
  close(in);
  if (out < 0)
    return false;
  ok = ok && fchmod(out, st.st_mode & 0777) == 0 && fsync(out) == 0;
  ok = close(out) == 0 && ok;
  ok = ok && renameat(dirFd, temp.constData(), dirFd, name.constData()) == 0;
  if (!ok)
    unlinkat(dirFd, temp.constData(), 0);
  return ok;
}

} // namespace

bool MoveFileIntoFolder(const QString &source, const QString &folder, const QString &relPath,
                        QString *why) {
  QStringList parts;
  bool isDir = false;
  if (source.isEmpty() || !EntryParts(relPath, parts, isDir) || isDir || parts.isEmpty())
    return Fail(why, QStringLiteral("目标路径“%1”无效").arg(relPath));
  const QByteArray root = plat::NameToBytes(folder);
  const QString realRoot = Real(root);
  const int rootFd = open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0 || realRoot.isEmpty()) {
    if (rootFd >= 0)
      close(rootFd);
    return Fail(why, QStringLiteral("无法打开文件夹 %1").arg(folder));
  }
  const QByteArray name = plat::NameToBytes(parts.takeLast());
  const int dirFd = OpenFolderChain(rootFd, parts);
  close(rootFd);
  if (dirFd < 0)
    return Fail(why, QStringLiteral("“%1”的上级文件夹是链接或无法创建").arg(relPath));
  struct stat st;
  if (fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    // Resolved from the folder opened above, not from the path again.
    const QString target = Real("/proc/self/fd/" + QByteArray::number(dirFd) + "/" + name);
    if (target.isEmpty() || !target.startsWith(realRoot + '/')) {
      close(dirFd);
      return Fail(why, QStringLiteral("“%1”是指向程序文件夹以外的链接").arg(relPath));
    }
  }
  bool ok = renameat(AT_FDCWD, plat::NameToBytes(source).constData(), dirFd, name.constData()) == 0;
  if (!ok && errno == EXDEV) {
    ok = CopyInto(source, dirFd, name);
    if (ok)
      unlink(plat::NameToBytes(source).constData());
  }
  const int err = errno;
  if (ok)
    fsync(dirFd);
  close(dirFd);
  return ok || Fail(why, QStringLiteral("无法替换 %1：%2").arg(relPath, qt_error_string(err)));
}

// ---- Libraries and the shell -----------------------------------------------

bool RegisterComServer(const QString &file) {
  if (file.isEmpty())
    return false;
  void *lib = dlopen(plat::NameToBytes(file).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!lib)
    return false;
  using Entry = int (*)();
  auto entry = reinterpret_cast<Entry>(dlsym(lib, "DllRegisterServer"));
  const bool ok = entry && entry() == 0;
  dlclose(lib);
  return ok;
}

bool ShowFileProperties(const QString &file) {
  struct stat st;
  if (!StatOf(file, st))
    return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItemProperties"));
  // The name's own bytes, percent-encoded: names that are not UTF-8 included.
  const QString uri = QString::fromLatin1(plat::FileUrlFromName(plat::AbsoluteName(file)));
  call << QStringList{uri} << QString();
  // No file manager on the bus must not hang the caller.
  const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

// ---- Pictures --------------------------------------------------------------

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// libjpeg must not return from error_exit: jump back to BmpToJpeg.
[[noreturn]] void JpegFail(j_common_ptr c) {
  longjmp(reinterpret_cast<JpegError *>(c->err)->jump, 1);
}

// The JPEG bytes of an RGB888 picture; empty on a libjpeg error.
QByteArray EncodeJpeg(const QImage &image, int quality) {
  JpegError err;
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.output_message = [](j_common_ptr) {};
  unsigned char *mem = nullptr;
  unsigned long memSize = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    free(mem);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &mem, &memSize);
  cinfo.image_width = JDIMENSION(image.width());
  cinfo.image_height = JDIMENSION(image.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  QByteArray out(reinterpret_cast<const char *>(mem), qsizetype(memSize));
  free(mem);
  return out;
}

} // namespace

bool BmpToJpeg(const QString &bitmapFile, const QString &jpegFile) {
  // Read by the name's own bytes: a name that is not UTF-8 still opens.
  QByteArray bitmap;
  if (plat::ReadWholeFile(bitmapFile, bitmap) != 0)
    return false;
  QImage image;
  if (!image.loadFromData(bitmap, "BMP") || image.isNull())
    return false;
  const QByteArray jpeg = EncodeJpeg(image.convertToFormat(QImage::Format_RGB888), 60);
  return !jpeg.isEmpty() &&
         plat::WriteFileAtomic(jpegFile, jpeg.constData(), size_t(jpeg.size()), 0644) == 0;
}
