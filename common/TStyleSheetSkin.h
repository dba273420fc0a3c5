// The skin component of the suite's windows: a skin file is a Qt style sheet,
// applied to the whole application (every window, menu and dialog) or to one
// window and its children; off, there is no style sheet.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "TNewSkin.h"

class TStyleSheetSkin final : public TSkinData {
public:
  // Skins target and its children; without one, the whole application.
  explicit TStyleSheetSkin(QWidget *target = nullptr);
  // Takes the application's sheet away when it was on (a window's sheet goes
  // with the window).
  ~TStyleSheetSkin() override;
  void SetSkinFile(const QString &file) override { m_file = file; }
  // On reads the skin file; a file that cannot be read leaves it off.
  void SetActive(bool on) override;
  bool Active() const override { return m_active; }
  QString SkinFile() const { return m_file; }

  // A sheet's relative url() names read against its own folder (Qt would
  // take them from the working folder). A name outside that folder, or of a
  // file that is no picture, becomes "none" (with a log line); resources
  // (":/...") stay.
  static QString ResolveUrls(const QString &sheet, const QString &folder);

private:
  void Apply(const QString &sheet);

  const bool m_wholeApplication;
  QPointer<QWidget> m_target;
  QString m_file;
  bool m_active = false;
};
