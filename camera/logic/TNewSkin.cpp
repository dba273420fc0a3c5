/*
 * Reads the recorded skin's style sheet in two steps, the path from "set.ini" and then the file
 * itself; SetSkinPath must run first, since both file names are appended straight to the stored
 * folder.
 */
#include "TNewSkin.h"

#include "UPublic.h"

#include <QFile>

void TNewSkin::SetSkinPath(const QString &folder) {
  m_folder = folder;
  if (!m_folder.endsWith(u'/') && !m_folder.endsWith(u'\\'))
    m_folder += u'/';
}

QString TNewSkin::SavedSkinFile() const {
  const QString path = ReadIniValue(m_folder + QStringLiteral("set.ini"), QStringLiteral("Skin"),
                                    QStringLiteral("Path"), QString());
  return path.isEmpty() ? QString() : m_folder + path;
}

QString TNewSkin::LoadSavedSkin() const {
  const QString file = SavedSkinFile();
  if (file.isEmpty())
    return QString();
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly))
    return QString();
  return DecodeText(f.readAll());
}
