#include "UCompress.h"

#include "PlatFs.h"
#include "PlatNames.h"
#include "UEncodeCommand.h"
#include "UFile.h"
#include "UPublic.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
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

QStringList SourcePatterns() {
  return {"*.avi", "*.mpg", "*.mpeg", "*.dat", "*.mp4",  "*.m4v", "*.mkv", "*.mov", "*.webm",
          "*.wmv", "*.asf", "*.flv",  "*.ts",  "*.m2ts", "*.mts", "*.vob", "*.ogv", "*.3gp"};
}

TCompressFault FaultOfEncoderStatus(int exitCode) {
  switch (exitCode) {
  case producer::kEncoded:
    return TCompressFault::None;
  case producer::kNotMedia:
    return TCompressFault::NotMedia;
  case producer::kTargetNotWritable:
    return TCompressFault::TargetNotWritable;
  case producer::kDiskFull:
    return TCompressFault::DiskFull;
  default:
    return TCompressFault::Other;
  }
}

TCompressFault FaultOfErrno(int error) {
  const TCompressFault fault = FaultOfEncoderStatus(producer::StatusOfErrno(error));
  return fault == TCompressFault::None ? TCompressFault::Other : fault;
}

QString FailureText(TCompressFault fault) {
  const QString text = QStringLiteral("压缩时发生错误，压缩停止");
  switch (fault) {
  case TCompressFault::NotMedia:
    return text + QStringLiteral("（源文件不是可以压缩的视频文件）");
  case TCompressFault::TargetNotWritable:
    return text + QStringLiteral("（无法写入压缩文件所在的文件夹）");
  case TCompressFault::DiskFull:
    return text + QStringLiteral("（磁盘空间不足）");
  case TCompressFault::None:
  case TCompressFault::Other:
    break;
  }
  return text;
}

TSqueezoExit ExitFor(bool completed, TCompressFault fault) {
  if (completed)
    return TSqueezoExit::Success;
  switch (fault) {
  case TCompressFault::NotMedia:
    return TSqueezoExit::NotMedia;
  case TCompressFault::TargetNotWritable:
    return TSqueezoExit::TargetNotWritable;
  case TCompressFault::DiskFull:
    return TSqueezoExit::DiskFull;
  case TCompressFault::None:
  case TCompressFault::Other:
    break;
  }
  return TSqueezoExit::Failed;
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

// A new file from the mkostemps template templ (suffixLength bytes after the
// X's) with a new file's usual mode, its lock taken. A clean-up may take the
// new file before the lock is ours; then it is gone (or going) and a new name
// is tried. The locked descriptor with path filled, or -1 with errno set.
int CreateLocked(const QByteArray &templ, int suffixLength, QByteArray &path) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    QByteArray name = templ;
    const int fd = ::mkostemps(name.data(), suffixLength, O_CLOEXEC);
    if (fd < 0)
      return -1;
    struct stat opened {
    }, named{};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
        ::stat(name.constData(), &named) == 0 && SameInode(opened, named)) {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0666 & ~mask);
      path = name;
      return fd;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

// Removes the entry name of the folder dirFd when it is a regular file whose
// writer's lock is free, and only while the name still leads to the file
// that was checked; before the removal, use (when given) reads it under the
// lock. Whether it was removed.
bool RemoveIfUnlocked(int dirFd, const QByteArray &name, const std::function<void(int fd)> &use) {
  const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat opened {
  }, named{};
  bool removed = false;
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstatat(dirFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameInode(opened, named)) {
    if (use)
      use(fd);
    removed = ::unlinkat(dirFd, name.constData(), 0) == 0;
  }
  ::close(fd);
  return removed;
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
    if (IsTemporaryOf(entry.name, stem) && RemoveIfUnlocked(dirFd, entry.name, {}))
      ++removed;
  }
  ::close(dirFd);
  return removed;
}

int CreateLockedTempBeside(const QString &target, QString &tempPath) {
  QByteArray folderPath, fileName;
  SplitTarget(target, folderPath, fileName);
  const QByteArray base =
      (folderPath == "/" ? QByteArray() : folderPath) + "/." + TempStem(fileName) + ".XXXXXX.rm";
  QByteArray name;
  const int fd = CreateLocked(base, 3, name);
  if (fd >= 0)
    tempPath = plat::NameFromBytes(name);
  return fd;
}

QString JobRecordFolder() {
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (!state.startsWith(u'/')) // relative values are to be ignored
    state = qEnvironmentVariable("HOME") + QStringLiteral("/.local/state");
  return state + QStringLiteral("/Squeezo/jobs/");
}

namespace {

constexpr char kRecordPrefix[] = "job.";

} // namespace

int BeginJobRecord(const QString &folder, const QString &target, QString &recordPath) {
  if (folder.isEmpty() || !ForceFolder(folder))
    return -1;
  QByteArray name;
  const int fd = CreateLocked(plat::NameToBytes(folder) + kRecordPrefix + "XXXXXX", 0, name);
  if (fd < 0)
    return -1;
  const QByteArray path = plat::NameToBytes(plat::AbsoluteName(target));
  if (plat::WriteAll(fd, path.constData(), size_t(path.size())) != 0) {
    ::unlink(name.constData());
    ::close(fd);
    return -1;
  }
  recordPath = plat::NameFromBytes(name);
  return fd;
}

void EndJobRecord(int fd, const QString &recordPath) {
  if (fd < 0)
    return;
  // Removed while still locked, so no clean-up reads a record half gone.
  plat::RemoveFile(recordPath);
  ::close(fd);
}

int RemoveLeftoversOfKilledJobs(const QString &folder) {
  const int dirFd =
      ::open(plat::NameToBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0)
    return 0;
  int removed = 0;
  std::vector<plat::DirEntry> entries;
  plat::ReadFolder(folder, entries);
  for (const plat::DirEntry &entry : entries) {
    if (!entry.name.startsWith(kRecordPrefix))
      continue;
    RemoveIfUnlocked(dirFd, entry.name, [&removed](int fd) {
      QByteArray target(PATH_MAX + 1, '\0');
      const ssize_t got = ::pread(fd, target.data(), size_t(target.size()), 0);
      // An empty record is one its job had no time to write.
      if (got > 0 && got <= PATH_MAX && target.startsWith('/'))
        removed += RemoveStaleTemporaries(plat::NameFromBytes(target.left(got)));
    });
  }
  ::close(dirFd);
  return removed;
}
