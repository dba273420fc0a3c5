#include "PlatFs.h"

#include "PlatNames.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace plat {

int RenameNoReplace(const QString &from, const QString &to) {
  const QByteArray f = NameToBytes(from), t = NameToBytes(to);
  if (renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
    return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS)
    return err;
  // File systems without RENAME_NOREPLACE: a hard link also refuses an
  // existing name; the old name goes only once the new one exists.
  struct stat st;
  if (lstat(f.constData(), &st) != 0)
    return errno;
  if (S_ISDIR(st.st_mode))
    return err;
  if (link(f.constData(), t.constData()) != 0)
    return errno == EPERM ? err : errno;
  if (unlink(f.constData()) != 0) {
    const int unlinkErr = errno;
    unlink(t.constData());
    return unlinkErr;
  }
  return 0;
}

int RenameReplace(const QString &from, const QString &to) {
  const QByteArray f = NameToBytes(from), t = NameToBytes(to);
  return rename(f.constData(), t.constData()) == 0 ? 0 : errno;
}

static QByteArray FolderBytes(const QByteArray &path) {
  const int slash = path.lastIndexOf('/');
  if (slash < 0)
    return ".";
  if (slash == 0)
    return "/";
  return path.left(slash);
}

namespace {

// Our temporary files: ".<name>.vidora-XXXXXX" beside the file they replace.
constexpr char kTempTag[] = ".vidora-";
constexpr qsizetype kTagSize = sizeof(kTempTag) - 1;
constexpr qsizetype kUniqueSize = 6;

bool IsUniquePart(QByteArrayView part) {
  for (const char c : part)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return false;
  return part.size() == kUniqueSize;
}

} // namespace

bool IsTempName(QByteArrayView name) {
  const qsizetype tail = kTagSize + kUniqueSize;
  return name.size() > 1 + tail && name.front() == '.' &&
         name.sliced(name.size() - tail, kTagSize) == QByteArrayView(kTempTag, kTagSize) &&
         IsUniquePart(name.last(kUniqueSize));
}

int CreateTempBeside(const QString &target, QString &tempPath) {
  QByteArray path = NameToBytes(target);
  const qsizetype slash = path.lastIndexOf('/');
  QByteArray name = path.mid(slash + 1);
  // The additions must not make a name that fits too long for a temporary
  // one: a long name is shortened, without splitting a UTF-8 character.
  constexpr qsizetype nameMax = 255 - 1 - kTagSize - kUniqueSize;
  if (name.size() > nameMax) {
    qsizetype cut = nameMax;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
      --cut;
    name.truncate(cut);
  }
  const QByteArray head = path.left(slash + 1) + '.' + name + kTempTag;
  for (int attempt = 0; attempt < 100; ++attempt) {
    QByteArray tmpl = head + QByteArray(kUniqueSize, 'X');
    const int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
      return -1;
    // Held while it is written, so a start of a copy that clears left-over
    // temporary files never takes it. A cleaner that got in first (the lock
    // taken, or the file already gone) made it its own: take another name.
    struct stat st;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0) {
      tempPath = NameFromBytes(tmpl);
      return fd;
    }
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

int RemoveLeftoverTemps(const QString &folder) {
  const int dfd = open(NameToBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0)
    return 0;
  DIR *dir = fdopendir(dfd);
  if (!dir) {
    ::close(dfd);
    return 0;
  }
  int removed = 0;
  while (const dirent *e = readdir(dir)) {
    if (!IsTempName(QByteArrayView(e->d_name)))
      continue;
    const int fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat held, named;
    // Only a file of this user's that no running copy holds; and the very
    // file that was locked, not one renamed into its place meanwhile.
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == getuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino && unlinkat(dfd, e->d_name, 0) == 0)
      ++removed;
    ::close(fd);
  }
  closedir(dir);
  return removed;
}

void SyncFolderOf(const QString &path) {
  int dfd = open(FolderBytes(NameToBytes(path)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
}

// The file a chain of symbolic links ends at (the path itself when it is no
// link). Relative link texts count from the folder of the link. ELOOP after
// 40 links, as the kernel counts.
static int FinalLinkTarget(QByteArray &path) {
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
      return 0; // missing or not a link: written as named
    if (hops == 40)
      return ELOOP;
    QByteArray text(st.st_size > 0 ? st.st_size + 1 : 4096, Qt::Uninitialized);
    const ssize_t n = readlink(path.constData(), text.data(), size_t(text.size()));
    if (n < 0)
      return errno;
    text.truncate(n);
    path = text.startsWith('/') ? text : FolderBytes(path) + '/' + text;
  }
}

int WriteAll(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno != EINTR)
        return errno;
      continue;
    }
    data += n;
    size -= size_t(n);
  }
  return 0;
}

int WriteFileAtomic(const QString &file, const char *data, size_t size, int mode) {
  return WriteFileAtomicWith(
      file, [&](int fd) { return WriteAll(fd, data, size); }, mode);
}

int WriteFileAtomicWith(const QString &file, const std::function<int(int fd)> &body, int mode) {
  // A link (an "App.ini" kept elsewhere) stays a link: the file it points to
  // is replaced, beside itself, so the rename stays in one folder.
  QByteArray target = NameToBytes(file);
  if (const int err = FinalLinkTarget(target); err != 0)
    return err;
  const QString real = NameFromBytes(target);
  if (mode < 0) {
    struct stat st;
    mode = stat(target.constData(), &st) == 0 ? int(st.st_mode & 07777) : 0644;
  }
  QString temp;
  int fd = CreateTempBeside(real, temp);
  if (fd < 0)
    return errno;
  const QByteArray tempBytes = NameToBytes(temp);
  int err = body(fd);
  if (err == 0 && fchmod(fd, mode_t(mode)) != 0)
    err = errno;
  if (err == 0 && fsync(fd) != 0)
    err = errno;
  // Renamed while still open, so the lock holds until the file has its name.
  if (err == 0 && rename(tempBytes.constData(), target.constData()) != 0)
    err = errno;
  if (err != 0)
    unlink(tempBytes.constData());
  close(fd);
  if (err != 0)
    return err;
  SyncFolderOf(real);
  return 0;
}

int ReadWholeFile(const QString &file, QByteArray &bytes) {
  bytes.clear();
  const int fd = open(NameToBytes(file).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  int err = 0;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      err = errno;
      break;
    }
  }
  close(fd);
  if (err != 0)
    bytes.clear();
  return err;
}

int RemoveFile(const QString &file) {
  return unlink(NameToBytes(file).constData()) == 0 ? 0 : errno;
}

int64_t FreeBytes(const QString &path) {
  QByteArray p = NameToBytes(path);
  if (p.isEmpty())
    p = ".";
  for (;;) {
    struct statvfs sv;
    if (statvfs(p.constData(), &sv) == 0)
      return int64_t(sv.f_bavail) * int64_t(sv.f_frsize);
    if (errno != ENOENT && errno != ENOTDIR)
      return -1;
    while (p.size() > 1 && p.endsWith('/'))
      p.chop(1);
    const QByteArray up = FolderBytes(p);
    if (up == p)
      return -1;
    p = up;
  }
}

namespace {

bool StatOf(const QString &path, struct stat &st) {
  return !path.isEmpty() && stat(NameToBytes(path).constData(), &st) == 0;
}

} // namespace

bool IsRegularFile(const QString &path) {
  struct stat st;
  return StatOf(path, st) && S_ISREG(st.st_mode);
}

bool IsFolder(const QString &path) {
  struct stat st;
  return StatOf(path, st) && S_ISDIR(st.st_mode);
}

bool PathExists(const QString &path) {
  struct stat st;
  return StatOf(path, st);
}

QString AbsoluteName(const QString &path) {
  if (path.isEmpty() || path.startsWith(u'/'))
    return path.isEmpty() ? path : QDir::cleanPath(path);
  QString folder;
  if (char *cwd = getcwd(nullptr, 0)) {
    folder = NameFromBytes(cwd);
    free(cwd);
  }
  return QDir::cleanPath(folder + u'/' + path);
}

QString NameFromLossyPath(const QString &path) {
  if (!path.contains(QChar::ReplacementCharacter) || PathExists(path))
    return path;
  const QStringList parts = path.split(u'/');
  QString done;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QString &part = parts[i];
    QString real = part;
    if (part.contains(QChar::ReplacementCharacter)) {
      const QString folder = i == 0           ? QStringLiteral(".")
                             : done.isEmpty() ? QStringLiteral("/")
                                              : done;
      std::vector<DirEntry> entries;
      if (!ReadFolder(folder, entries))
        return path;
      int matches = 0;
      for (const DirEntry &e : entries)
        // Qt's dialogs decode with QFile::decodeName: the same decoding
        // gives the same text.
        if (QFile::decodeName(e.name) == part) {
          real = NameFromBytes(e.name);
          ++matches;
        }
      if (matches != 1)
        return path;
    }
    if (i > 0)
      done += u'/';
    done += real;
  }
  return done;
}

bool ReadFolder(const QString &folder, std::vector<DirEntry> &entries) {
  entries.clear();
  const QByteArray f = NameToBytes(folder.isEmpty() ? QStringLiteral(".") : folder);
  int dfd = open(f.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0)
    return false;
  DIR *d = fdopendir(dfd);
  if (!d) {
    close(dfd);
    return false;
  }
  while (dirent *e = readdir(d)) {
    const char *n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
      continue;
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      isDir = fstatat(dfd, n, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({QByteArray(n), isDir});
  }
  closedir(d);
  return true;
}

} // namespace plat
