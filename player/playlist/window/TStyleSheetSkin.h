// The skin component of the player's windows: a skin file is a Qt style
// sheet applied to the whole application (every window, menu and dialog);
// off, the application has no style sheet.
#pragma once

#include <QString>

#include "TNewSkin.h"

class TStyleSheetSkin final : public TSkinData {
public:
  ~TStyleSheetSkin() override;
  void SetSkinFile(const QString &file) override { m_file = file; }
  void SetActive(bool on) override;
  bool Active() const override { return m_active; }
  QString SkinFile() const { return m_file; }

  // A sheet's relative url() names read against its own folder (Qt would
  // take them from the working folder).
  static QString ResolveUrls(const QString &sheet, const QString &folder);

private:
  QString m_file;
  bool m_active = false;
};
