#include "TNewSkin.h"

#include <QFile>
#include <QFileInfo>

#include "SkinPaths.h"
#include "UPublic.h"

namespace {

bool IsFile(const QString &path) {
  return QFileInfo(path).isFile();
}

} // namespace

void TNewSkin::SetSkinPath(const QString &folder) {
  m_folder = folder;
  if (!m_folder.endsWith(u'/') && !m_folder.endsWith(u'\\'))
    m_folder += u'/';
}

bool TNewSkin::ReadSkinList() {
  m_names.clear();
  m_files.clear();
  QFile f(m_folder + QStringLiteral("skins.dat"));
  if (!f.open(QIODevice::ReadOnly))
    return false;
  const QString text = DecodeText(f.readAll());
  for (QString line : text.split(u'\n')) {
    line = line.trimmed(); // also drops a "\r" of CRLF ends
    if (line.isEmpty())
      continue;
    const qsizetype space = line.indexOf(u' ');
    QString name = line, file;
    if (space >= 0) {
      name = line.left(space);
      file = line.mid(space + 1).trimmed();
    }
    if (file.isEmpty())
      file = name + QStringLiteral(".skn");
    // A skin is a file of the skins folder: an entry leading out is ignored.
    if (SkinFileInside(m_folder, file, "skins.dat").isEmpty())
      continue;
    m_names.append(name);
    m_files.append(file);
  }
  return true;
}

bool TNewSkin::ChooseSkin(const QString &caption) {
  const qsizetype i = m_names.indexOf(caption);
  if (i < 0)
    return false;
  // Checked again: a link may have been put in its place since the list was read.
  const QString file = SkinFileInside(m_folder, m_files[i], "skins.dat");
  if (!file.isEmpty() && IsFile(file)) {
    m_skinData.SetSkinFile(file);
    m_skinData.SetActive(true);
  } else {
    m_skinData.SetActive(true);
    m_skinData.SetActive(false);
  }
  // A read-only skins folder keeps the skin for this run only.
  TIniWrites ini(m_folder + QStringLiteral("set.ini"));
  ini.Put(QStringLiteral("Skin"), QStringLiteral("Name"), caption);
  ini.Put(QStringLiteral("Skin"), QStringLiteral("Path"), m_files[i]);
  return true;
}

QString TNewSkin::SavedSkinFile() const {
  const QString path = ReadIniValue(m_folder + QStringLiteral("set.ini"), QStringLiteral("Skin"),
                                    QStringLiteral("Path"), {});
  return path.isEmpty() ? QString() : SkinFileInside(m_folder, path, "set.ini");
}

QString TNewSkin::LoadSavedSkin() {
  const QString file = SavedSkinFile();
  if (!file.isEmpty() && IsFile(file)) {
    m_skinData.SetSkinFile(file);
    m_skinData.SetActive(true);
  } else {
    m_skinData.SetActive(false);
  }
  const QString name = ReadIniValue(m_folder + QStringLiteral("set.ini"), QStringLiteral("Skin"),
                                    QStringLiteral("Name"), {});
  if (name.isEmpty() || !ChooseSkin(name))
    return {};
  return name;
}

bool TNewSkin::LoadSavedSkinFile() {
  const QString file = SavedSkinFile();
  if (file.isEmpty())
    return false;
  m_skinData.SetSkinFile(file);
  m_skinData.SetActive(true);
  return true;
}
