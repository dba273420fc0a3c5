/*
 * Keeps the camera's settings in an ini section, checks photo names, writes photos to disk and
 * does the geometry of the selection frame. Settings are read afresh from the file on each call,
 * and a stored number counts only if it is one of the offered choices. A photo is encoded in
 * memory, written to a temporary file beside its target and renamed to the first free name, so a
 * failure on the way leaves no partial photo under a photo's name. The functions share no state
 * beyond the files they read and write.
 */
#include "UCamera.h"

#include "PlatFs.h"
#include "UFile.h"
#include "UPublic.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSection = QStringLiteral("DC");

TStatus StoreValue(const QString &appFolder, const QString &key, const QString &value) {
  return WriteIniValue(SystemIniOf(appFolder), kSection, key, value);
}

// A missing or non-numeric value fails toInt and gives the fallback; so does a number not offered:
// "7" against {0, 3, 10} parses but matches nothing.
template <size_t N> int OfferedOr(const QString &text, const int (&choices)[N], int fallback) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (ok)
    for (int c : choices)
      if (c == value)
        return value;
  return fallback;
}

} // namespace

QString SystemIniOf(const QString &appFolder) {
  return appFolder + QStringLiteral("System.ini");
}

QString DefaultSavePath(const QString &appFolder) {
  return appFolder + QStringLiteral("DCSave/");
}

QString LoadSavePath(const QString &appFolder) {
  const QString fallback = DefaultSavePath(appFolder);
  QString path =
      ReadIniValue(SystemIniOf(appFolder), kSection, QStringLiteral("SavePath"), fallback);
  if (path.isEmpty())
    path = fallback;
  // Names are appended to the folder directly, so it must end in a separator.
  if (!path.endsWith(u'/'))
    path += u'/';
  // Compared after the separator is added, so a stored path that is the default folder without its
  // "/" still counts as the default and is created.
  if (path == fallback && !QFileInfo(path).isDir())
    ForceFolder(path);
  return path;
}

TStatus StoreSavePath(const QString &appFolder, const QString &savePath) {
  return StoreValue(appFolder, QStringLiteral("SavePath"), savePath);
}

TCameraSettings LoadCameraSettings(const QString &appFolder) {
  TCameraSettings s;
  s.savePath = LoadSavePath(appFolder);
  const QString ini = SystemIniOf(appFolder);
  s.countdown = OfferedOr(ReadIniValue(ini, kSection, QStringLiteral("Countdown"), QString()),
                          kCountdownChoices, 0);
  s.burst =
      OfferedOr(ReadIniValue(ini, kSection, QStringLiteral("Burst"), QString()), kBurstChoices, 1);
  return s;
}

TStatus StoreCountdown(const QString &appFolder, int seconds) {
  return StoreValue(appFolder, QStringLiteral("Countdown"), QString::number(seconds));
}

TStatus StoreBurst(const QString &appFolder, int photos) {
  return StoreValue(appFolder, QStringLiteral("Burst"), QString::number(photos));
}

QString AutoPhotoName(const QDateTime &moment) {
  return DateDigits(moment) + TimeDigits(moment);
}

TPhotoName CheckPhotoName(const QString &typed) {
  TPhotoName result;
  // Tested before trimming, so that nothing typed gets its own message; blanks pass here and are
  // refused below, once trimmed to nothing.
  if (typed.isEmpty()) {
    result.message = QStringLiteral("请输入照片名称！");
    return result;
  }
  const QString name = typed.trimmed();
  if (name.contains(u'/')) {
    result.message = QStringLiteral("照片名称无效：不能含有字符“/”");
    return result;
  }
  if (name.contains(QChar(0))) {
    result.message = QStringLiteral("照片名称无效：不能含有空字符");
    return result;
  }
  if (name.isEmpty() || name == u"." || name == u"..") {
    result.message = QStringLiteral("照片名称无效");
    return result;
  }
  result.name = name;
  return result;
}

QString PhotoFileCandidate(const QString &folder, const QString &name, int index) {
  if (index <= 0)
    return folder + name + QStringLiteral(".bmp");
  // Two digits are a minimum, not a limit: 2 gives "_02", 100 gives "_100".
  return folder + name + QStringLiteral("_%1.bmp").arg(index, 2, 10, QChar(u'0'));
}

QString SaveErrorText(int error) {
  switch (error) {
  case ENOENT:
  case ENOTDIR:
    return QStringLiteral("保存文件夹不存在");
  case EACCES:
  case EPERM:
  case EROFS:
    return QStringLiteral("没有写入保存文件夹的权限");
  case ENOSPC:
  case EDQUOT:
    return QStringLiteral("磁盘空间不足");
  case ENAMETOOLONG:
    return QStringLiteral("文件名太长");
  case EEXIST:
    return QStringLiteral("没有空闲的文件名");
  default:
    return QStringLiteral("系统错误 %1（%2）")
        .arg(error)
        .arg(QString::fromLocal8Bit(strerror(error)));
  }
}

TResult<QString> SavePhotoBmp(const QImage &image, const QString &folder, const QString &name) {
  if (!QFileInfo(folder).isDir())
    return TFailure{SaveErrorText(ENOENT)};
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Bitmaps carry no alpha; a 24-bit picture reads everywhere.
    if (image.isNull() || !image.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP"))
      return TFailure{QStringLiteral("图像无法编码")};
  }
  const QString first = PhotoFileCandidate(folder, name, 0);
  QString temp;
  const int fd = plat::CreateTempBeside(first, temp);
  if (fd < 0)
    return TFailure{SaveErrorText(errno)};
  int error = 0;
  const char *data = bytes.constData();
  qsizetype left = bytes.size();
  // write may take only part of the data, so the loop moves on by what was taken. An interrupted
  // call is repeated from the same place; another error ends the loop through its condition.
  while (left > 0 && !error) {
    const ssize_t n = ::write(fd, data, size_t(left));
    if (n < 0) {
      if (errno != EINTR)
        error = errno;
      continue;
    }
    data += n;
    left -= n;
  }
  // The temporary file is private; the photo gets the mode any new file of
  // the user gets.
  if (!error) {
    // The umask can only be read by setting it, so the second call puts the old one back. With 022
    // the photo gets mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0)
      error = errno;
  }
  // The data must reach the disk before the rename, or a crash could leave the photo's name on an
  // incomplete file.
  if (!error && ::fsync(fd) != 0)
    error = errno;
  // The complete file takes the first free name; an existing photo is never
  // replaced, even one that appears while we look. The temporary file stays
  // open (and locked) until then.
  for (int index = 0; !error && index < 10000; ++index) {
    const QString target = PhotoFileCandidate(folder, name, index);
    // A taken name moves on to the next index; another error ends the search, as no other name
    // would be tried after it.
    const int rc = plat::RenameNoReplace(temp, target);
    if (rc == 0) {
      ::close(fd);
      plat::SyncFolderOf(target);
      return target;
    }
    if (rc != EEXIST)
      error = rc;
  }
  ::unlink(QFile::encodeName(temp).constData());
  ::close(fd);
  // No error at this point means that every candidate up to "_9999" was taken.
  return TFailure{SaveErrorText(error ? error : EEXIST)};
}

TFrameZone FrameZoneAt(int x, int y, int w, int h) {
  const int b = kFrameBorder;
  // The edges are inclusive: with w = 240 and a border of 10, x up to 10 is left, from 230 right,
  // and 11 to 229 the middle. In a frame too narrow for a middle, left and right can both hold,
  // and the order of the tests below decides.
  const bool left = x <= b, right = x >= w - b, top = y <= b, bottom = y >= h - b;
  const bool midX = b < x && x < w - b, midY = b < y && y < h - b;
  if (left && midY)
    return TFrameZone::Left;
  if (right && midY)
    return TFrameZone::Right;
  if (midX && top)
    return TFrameZone::Top;
  if (left && top)
    return TFrameZone::TopLeft;
  if (right && top)
    return TFrameZone::TopRight;
  if (midX && bottom)
    return TFrameZone::Bottom;
  if (left && bottom)
    return TFrameZone::BottomLeft;
  if (right && bottom)
    return TFrameZone::BottomRight;
  if (5 < x && x < w - 5 && 5 < y && y < h - 5)
    return TFrameZone::Move;
  return TFrameZone::None;
}

bool FrameOutsidePicture(const QRect &frame, const QRect &picture) {
  const int a = picture.x(), b = picture.y();
  // Sums of position and size give the edge just past the last pixel, so touching edges count as
  // inside: in a picture from 100 to 500, a frame 240 wide fits at x = 260 but not at 261.
  return frame.x() < a || a + picture.width() < frame.x() + frame.width() || frame.y() < b ||
         b + picture.height() < frame.y() + frame.height();
}
