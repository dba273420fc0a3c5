/*
 * Saves a picture as a still frame under a name no other file holds. SaveStillFrame reserves a
 * .bmp and .jpg pair as empty files, fills the bitmap, converts it and removes whichever of the
 * two is not needed. ReserveUniqueName also serves the capture controller for its .avi files.
 */
#include "TStillFrame.h"

#include "PlatFs.h"
#include "PlatNames.h"
#include "PlayerSettings.h"
#include "UFile.h"
#include "UPublic.h"

#include <QBuffer>
#include <QDateTime>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

QString StatusSnapshotError() {
  return QStringLiteral("抓图出错，可能没有视频内容");
}

namespace {

// Creates file exclusively: 0 when made, else the errno (EEXIST when taken).
int CreateExclusive(const QString &file) {
  const int fd =
      ::open(plat::NameToBytes(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0)
    return errno;
  ::close(fd);
  return 0;
}

} // namespace

// Tries the numbers 0 to 9999; a stem counts only if a file could be created for each extension.
// With base.jpg present and base.bmp absent, the first round creates base.bmp, fails on base.jpg,
// unlinks base.bmp and goes on with base_1.
QString ReserveUniqueName(const QString &folder, const QString &base, const QStringList &exts) {
  for (int n = 0; n < 10000; ++n) {
    const QString stem = folder + base + (n ? QStringLiteral("_%1").arg(n) : QString());
    QStringList made;
    bool taken = false;
    for (const QString &ext : exts) {
      const int err = CreateExclusive(stem + ext);
      if (err == 0) {
        made << stem + ext;
        continue;
      }
      for (const QString &f : made) // give back what this attempt took
        ::unlink(plat::NameToBytes(f).constData());
      // Another number helps only against a taken name, so a different error ends the search at
      // once.
      if (err != EEXIST)
        return {};
      taken = true;
      break;
    }
    if (!taken)
      return stem;
  }
  return {};
}

TSnapshotResult SaveStillFrame(const QImage &picture, PlayerSettings &settings,
                               QString &snapshotFile) {
  if (picture.isNull() || picture.width() == 0 || picture.height() == 0)
    return TSnapshotResult::NoPicture;
  ForceFolder(settings.CapDir);
  if (!settings.CapDir.endsWith(QLatin1Char('/')))
    settings.CapDir += QLatin1Char('/');
  const QDateTime now = QDateTime::currentDateTime();
  const QString stem = ReserveUniqueName(settings.CapDir, DateDigits(now) + TimeDigits(now),
                                         {QStringLiteral(".bmp"), QStringLiteral(".jpg")});
  if (stem.isEmpty())
    return TSnapshotResult::Failed;
  const QString bmp = stem + QStringLiteral(".bmp"), jpg = stem + QStringLiteral(".jpg");
  snapshotFile = bmp;
  // Written by the names' own bytes, into the files reserved for them.
  QByteArray bitmap;
  QBuffer buffer(&bitmap);
  buffer.open(QIODevice::WriteOnly);
  // The conversion to RGB888 drops any alpha channel. On failure both reserved names are released,
  // or empty files would stay in the folder.
  if (!picture.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP") ||
      plat::WriteFileAtomic(bmp, bitmap.constData(), size_t(bitmap.size()), 0644) != 0) {
    plat::RemoveFile(bmp);
    plat::RemoveFile(jpg);
    return TSnapshotResult::Failed;
  }
  // The reserved JPEG name is ours: an empty file there means no JPEG came.
  if (BmpToJpeg(bmp, jpg) && FileSizeOf(jpg) > 0)
    plat::RemoveFile(bmp);
  else
    plat::RemoveFile(jpg);
  return TSnapshotResult::Saved;
}
