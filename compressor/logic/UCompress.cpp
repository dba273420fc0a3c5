#include "UCompress.h"

#include "PlatFs.h"
#include "PlatNames.h"
#include "UPublic.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

TCompressArgs ParseCompressArgs(const QStringList &args) {
  TCompressArgs result;
  if (args.size() < 2)
    return result;
  result.HasJob = true;
  result.Source = args[0];
  result.Target = args[1];
  result.AutoExit = TextInList(QStringLiteral("-E"), args);
  result.DeleteSource = TextInList(QStringLiteral("-D"), args);
  return result;
}

QString EncoderPathIn(const QString &appFolder) {
  return appFolder + QStringLiteral("Tools/producer");
}

TJobCheck CheckCompressJob(const QString &encoderPath, const QString &source) {
  if (!plat::IsRegularFile(encoderPath))
    return TJobCheck::NoEncoder;
  if (!plat::IsRegularFile(source))
    return TJobCheck::NoSource;
  return TJobCheck::Ready;
}

QStringList EncoderArguments(const QString &source, const QString &target) {
  return {QStringLiteral("-i"), source, QStringLiteral("-o"), target};
}

int ParseProgressLine(const QByteArray &line) {
  const QByteArray text = line.trimmed();
  static const QByteArray key = "PROGRESS ";
  if (!text.startsWith(key))
    return -1;
  bool ok = false;
  const int value = text.mid(key.size()).toInt(&ok);
  return ok && value >= 0 && value <= 100 ? value : -1;
}

bool EncodingSucceeded(bool normalExit, int exitCode, const QString &outputFile) {
  struct stat st {};
  return normalExit && exitCode == 0 &&
         ::stat(plat::NameToBytes(outputFile).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_size > 0;
}

QString CompressingText(int percent) {
  const QString base = QStringLiteral("正在压缩。。。");
  return percent < 0 ? base : base + QString::number(percent) + QLatin1Char('%');
}

namespace {

bool SameInode(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The target's name as it appears in the temporary names. A file name may be
// 255 bytes long, and ours add 11 bytes, the encoder's inside it 11 more: a
// long name is shortened (whole characters) so that every temporary name
// still fits wherever the target itself does. Bytes throughout: names that
// are not UTF-8 keep theirs.
QByteArray TempStem(QByteArray fileName) {
  constexpr qsizetype maxBytes = 200;
  if (fileName.size() <= maxBytes)
    return fileName;
  qsizetype cut = maxBytes;
  // Not inside a UTF-8 sequence: back to the byte that starts it.
  while (cut > 0 && (uchar(fileName[cut]) & 0xC0) == 0x80)
    --cut;
  fileName.truncate(cut);
  return fileName;
}

// The folder and the file name of target, as bytes.
void SplitTarget(const QString &target, QByteArray &folder, QByteArray &name) {
  const QByteArray path = plat::NameToBytes(plat::AbsoluteName(target));
  const qsizetype slash = path.lastIndexOf('/');
  folder = slash <= 0 ? QByteArray("/") : path.left(slash);
  name = path.mid(slash + 1);
}

// Whether text at pos is ".XXXXXX.rm" (six letters or digits), the tail of a
// temporary name.
bool IsTail(const QByteArray &text, qsizetype pos) {
  if (text.size() < pos + 10 || text[pos] != '.' || text.mid(pos + 7, 3) != ".rm")
    return false;
  for (qsizetype i = pos + 1; i < pos + 7; ++i) {
    const char c = text[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      return false;
  }
  return true;
}

// ".<stem>.XXXXXX.rm" (ours) or "..<stem>.XXXXXX.rm.XXXXXX.rm" (the encoder's
// inside ours).
bool IsTemporaryOf(const QByteArray &entry, const QByteArray &stem) {
  if (entry.startsWith("." + stem) && entry.size() == 1 + stem.size() + 10)
    return IsTail(entry, 1 + stem.size());
  if (entry.startsWith(".." + stem) && entry.size() == 2 + stem.size() + 20)
    return IsTail(entry, 2 + stem.size()) && IsTail(entry, 2 + stem.size() + 10);
  return false;
}

} // namespace

int RemoveStaleTemporaries(const QString &target) {
  QByteArray folderPath, fileName;
  SplitTarget(target, folderPath, fileName);
  const QByteArray stem = TempStem(fileName);
  const int dirFd = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0)
    return 0;
  int removed = 0;
  std::vector<plat::DirEntry> entries;
  plat::ReadFolder(plat::NameFromBytes(folderPath), entries);
  for (const plat::DirEntry &entry : entries) {
    if (!IsTemporaryOf(entry.name, stem))
      continue;
    const QByteArray &raw = entry.name;
    const int fd = ::openat(dirFd, raw.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
      continue;
    struct stat opened {
    }, named{};
    // Only a regular file whose writer's lock is free, and only while the
    // name still leads to the file that was checked.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, raw.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameInode(opened, named) && ::unlinkat(dirFd, raw.constData(), 0) == 0)
      ++removed;
    ::close(fd);
  }
  ::close(dirFd);
  return removed;
}

int CreateLockedTempBeside(const QString &target, QString &tempPath) {
  QByteArray folderPath, fileName;
  SplitTarget(target, folderPath, fileName);
  const QByteArray base =
      (folderPath == "/" ? QByteArray() : folderPath) + "/." + TempStem(fileName) + ".XXXXXX.rm";
  for (int attempt = 0; attempt < 10; ++attempt) {
    QByteArray name = base;
    const int fd = ::mkostemps(name.data(), 3, O_CLOEXEC);
    if (fd < 0)
      return -1;
    // Another job's clean-up may take the new file before its lock is ours;
    // then it is gone (or going) and a new name is tried.
    struct stat opened {
    }, named{};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        ::stat(name.constData(), &named) == 0 && SameInode(opened, named)) {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0666 & ~mask);
      tempPath = plat::NameFromBytes(name);
      return fd;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}
