#include "SkinPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QtDebug>

QString SkinFileInside(const QString &folder, const QString &entry, const char *what) {
  const auto refuse = [&] {
    qWarning().noquote() << QStringLiteral("%1: \"%2\" is outside the skin folder %3, ignored")
                                .arg(QLatin1String(what), entry, folder);
    return QString();
  };
  if (entry.isEmpty() || entry.startsWith(u'/') || entry.contains(u"://"))
    return refuse();
  for (const QString &part : entry.split(u'/'))
    if (part == u"..")
      return refuse();
  QString base = folder;
  if (!base.endsWith(u'/'))
    base += u'/';
  const QString path = base + entry;
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink())
    return path;
  // A link, or a folder on the way that is one, may lead out.
  const QString real = info.canonicalFilePath();
  const QString realFolder = QFileInfo(folder).canonicalFilePath();
  if (real.isEmpty() || realFolder.isEmpty() ||
      !real.startsWith(realFolder == u"/" ? realFolder : realFolder + u'/'))
    return refuse();
  return path;
}
