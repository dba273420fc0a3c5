// The skin Camora takes over from the player: only the stored choice is read
// ("set.ini" in the skins folder, section Skin, key Path); there is no skin
// list and no menu here.
#pragma once

#include <QString>

class TNewSkin final {
public:
  // Stores folder, adding "/" when it ends in neither "/" nor "\".
  void SetSkinPath(const QString &folder);
  QString SkinPath() const { return m_folder; }
  // The skin file the player's menu recorded: the skins folder + Path; empty
  // when "set.ini" records none.
  QString SavedSkinFile() const;
  // The style sheet of the recorded skin; empty when none is recorded or the
  // file cannot be read (the built-in look stays).
  QString LoadSavedSkin() const;

private:
  QString m_folder;
};
