#include "UCompress.h"

#include "UPublic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
  const QFileInfo info(outputFile);
  return normalExit && exitCode == 0 && info.isFile() && info.size() > 0;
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
// still fits wherever the target itself does.
QString TempStem(const QString &fileName) {
  constexpr qsizetype maxBytes = 200;
  QString stem = fileName;
  while (QFile::encodeName(stem).size() > maxBytes) {
    stem.chop(1);
    if (!stem.isEmpty() && stem.back().isHighSurrogate())
      stem.chop(1);
  }
  return stem;
}

} // namespace

int RemoveStaleTemporaries(const QString &target) {
  const QFileInfo info(target);
  const QString name = QRegularExpression::escape(TempStem(info.fileName()));
  static const QString tail = QStringLiteral("\\.[A-Za-z0-9]{6}\\.rm");
  const QRegularExpression ownPattern(QStringLiteral("^\\.") + name + tail + QStringLiteral("$"));
  const QRegularExpression innerPattern(QStringLiteral("^\\.\\.") + name + tail + tail +
                                        QStringLiteral("$"));
  const QDir folder(info.absolutePath());
  const QByteArray folderPath = QFile::encodeName(folder.absolutePath());
  const int dirFd = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0)
    return 0;
  int removed = 0;
  const QStringList entries =
      folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString &entry : entries) {
    if (!ownPattern.match(entry).hasMatch() && !innerPattern.match(entry).hasMatch())
      continue;
    const QByteArray raw = QFile::encodeName(entry);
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
  const QFileInfo info(target);
  const QByteArray base =
      QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + TempStem(info.fileName()) +
                        QStringLiteral(".XXXXXX.rm"));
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
      tempPath = QFile::decodeName(name);
      return fd;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}
