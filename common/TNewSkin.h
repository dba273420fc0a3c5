// The skins of the player, which Camora takes over: the list in "skins.dat"
// of the skins folder, the choice kept in "set.ini" there (section Skin:
// Name, Path), and the skin component the choice drives. A skin file is a Qt
// style sheet; the component that applies it is TStyleSheetSkin (common_ui).
#pragma once

#include <QString>
#include <QStringList>

// What is needed of the component that draws skins: a skin file to use,
// switched on or off, and whether one is on.
class TSkinData {
public:
  virtual ~TSkinData() = default;
  virtual void SetSkinFile(const QString &file) = 0;
  virtual void SetActive(bool on) = 0;
  virtual bool Active() const = 0;
};

// The skin manager: one per window that is skinned, driving its component.
class TNewSkin final {
public:
  explicit TNewSkin(TSkinData &skinData) : m_skinData(skinData) {}

  // Stores folder, adding "/" when it ends in neither "/" nor "\".
  void SetSkinPath(const QString &folder);
  QString SkinPath() const { return m_folder; }
  // Fills the names and files from "skins.dat" (entries whose file would lie
  // outside the skins folder are left out); false when it is missing.
  bool ReadSkinList();
  const QStringList &SkinNames() const { return m_names; }
  const QStringList &SkinFiles() const { return m_files; }

  // The menu's item of caption was chosen: the first skin of that name is
  // applied (its file missing: skinning off) and the choice written to
  // "set.ini". False when no skin has that name.
  bool ChooseSkin(const QString &caption);
  // The player's start: the stored Path applied (or skinning off), then the
  // stored Name as ChooseSkin does when the list holds it; the name to mark
  // in the menu (empty: none).
  QString LoadSavedSkin();

  // The skin file the player's menu recorded: the skins folder + Path; empty
  // when "set.ini" records none or one outside the skins folder.
  QString SavedSkinFile() const;
  // Camora's start, a reduced LoadSavedSkin: the recorded file becomes the
  // component's skin file and is switched on, with no check that it exists
  // (the component keeps the built-in look when it cannot read it); Name is
  // not read and "set.ini" not written. False when none is recorded.
  bool LoadSavedSkinFile();

private:
  TSkinData &m_skinData;
  QString m_folder;
  QStringList m_names, m_files;
};
