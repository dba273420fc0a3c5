#include "SubtitleFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "PlatNames.h"
#include "PlatText.h"

namespace {

// Enough text for the detector; a subtitle file is read by the parser itself.
constexpr qint64 kSample = 64 * 1024;

} // namespace

QString ExternalSubtitleOf(const QString &mediaFile) {
  const QFileInfo media(mediaFile);
  if (mediaFile.isEmpty() || !media.isFile())
    return {};
  const QString base = media.completeBaseName();
  const QDir folder = media.absoluteDir();
  // One listing of the folder instead of a probe per spelling.
  const QStringList names = folder.entryList(QDir::Files | QDir::Hidden);
  for (const char *ext : {".srt", ".ass", ".ssa", ".sub"}) {
    const QString wanted = base + QLatin1String(ext);
    // The exact spelling first, then any case of the extension.
    if (names.contains(wanted))
      return folder.filePath(wanted);
    for (const QString &name : names)
      if (name.size() == wanted.size() && name.startsWith(base) &&
          name.endsWith(QLatin1String(ext), Qt::CaseInsensitive))
        return folder.filePath(name);
  }
  return {};
}

QByteArray SubtitleEncodingOf(const QString &subtitleFile) {
  QFile f(subtitleFile);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  QByteArray sample = f.read(kSample);
  // A sample cut in the middle of a character must not look invalid.
  if (!f.atEnd())
    while (!sample.isEmpty() && (uchar(sample.back()) & 0x80))
      sample.chop(1);
  switch (plat::DetectTextEncoding(sample)) {
  case plat::TTextEncoding::Gbk:
    return "GBK";
  case plat::TTextEncoding::Utf16LE:
    return "UTF-16LE";
  case plat::TTextEncoding::Utf16BE:
    return "UTF-16BE";
  case plat::TTextEncoding::Utf8:
    break;
  }
  return "UTF-8";
}
