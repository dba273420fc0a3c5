// The player's skins: the list in "skins.dat" of the skins folder, the
// choice kept in "set.ini" there (section Skin: Name, Path), and the skin
// component the choice drives. A skin file is a Qt style sheet.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// What is needed of the component that draws skins: a skin file to use,
// switched on or off, and whether one is on.
class TSkinData {
public:
  virtual ~TSkinData() = default;
  virtual void SetSkinFile(const QString &file) = 0;
  virtual void SetActive(bool on) = 0;
  virtual bool Active() const = 0;
};

class TNewSkin final {
public:
  explicit TNewSkin(TSkinData &skinData) : m_skinData(skinData) {}

  // Stores folder, adding "/" when it ends in neither "/" nor "\".
  void SetSkinPath(const QString &folder);
  QString SkinPath() const { return m_folder; }
  // Fills the names and files from "skins.dat"; false when it is missing.
  bool ReadSkinList();
  const QStringList &SkinNames() const { return m_names; }
  const QStringList &SkinFiles() const { return m_files; }

  // The menu's item of caption was chosen: the first skin of that name is
  // applied (its file missing: skinning off) and the choice written to
  // "set.ini". False when no skin has that name.
  bool ChooseSkin(const QString &caption);
  // At start: the stored Path applied (or skinning off), then the stored
  // Name as ChooseSkin does when the list holds it; the name to mark in the
  // menu (empty: none).
  QString LoadSavedSkin();

private:
  TSkinData &m_skinData;
  QString m_folder;
  QStringList m_names, m_files;
};
