// Window helpers of the shared library (they need Qt Widgets).
#pragma once

class QMessageBox;

#include <QFileDialog>
#include <QIcon>
#include <QString>
#include <QStringList>

class QApplication;
class QWidget;

// Qt's own file dialog that hands back the real names of what was chosen.
// Its model decodes names that are not UTF-8 lossily, and its own checks then
// refuse such files and folders as missing; they are looked up by their real
// bytes here (plat::NameFromLossyPath).
class TNameFileDialog : public QFileDialog {
public:
  explicit TNameFileDialog(QWidget *parent = nullptr, const QString &caption = {},
                           const QString &folder = {}, const QString &filter = {});
  // The chosen files or folder after an accepted exec().
  QStringList ChosenNames() const { return m_chosen; }

  void accept() override;
  void done(int result) override;

private:
  bool Acceptable(const QString &name) const;

  QStringList m_chosen;
};

// Loads Qt's Chinese translations so standard buttons read 确定/取消/是/否.
void InstallChineseTranslations(QApplication &app);
// Call before the application object: where an X server is offered (an X11
// desktop, or XWayland on a Wayland one) the programs run on it, so every
// window mode (stay on top, desktop play, docking) works; otherwise, on a
// Wayland session, Wayland's own platform. A platform the user chose
// (QT_QPA_PLATFORM) is kept.
void ChooseDisplayPlatform();
// Whether the windows run on Wayland's own platform: the modes that need an
// X server (stay on top, desktop play, the docking mini bar, screen copies)
// are off there. False before the application object exists.
bool X11ModesUnavailable();
// The tooltip of such a mode where it is off: why.
QString X11OnlyReason();
// Where X11ModesUnavailable, turns an X11-only control (a QAction or a
// widget) off with the reason as its tooltip; true then.
template <class TControl> bool DisableWithoutX11(TControl *control) {
  if (!control || !X11ModesUnavailable())
    return false;
  control->setEnabled(false);
  control->setToolTip(X11OnlyReason());
  return true;
}
// Qt's own dialogs as every program of the suite shows them: the Chinese
// translations, and message boxes wide enough for the window manager to show
// their whole title.
void PrepareQtDialogs(QApplication &app);
// The icon with a pale rim around its picture, so it reads on dark surfaces
// (a dark menu) as well as on light ones (the picture itself).
QIcon ReadableIcon(const QIcon &icon);
// Modal folder picker; the chosen folder ending in "/", or empty on cancel.
QString BrowseFolder(const QString &caption, const QString &initialFolder);
// As BrowseFolder, but on cancel the initial folder if it exists, else empty;
// "/" is appended in every case.
QString BrowseFolderKeep(const QString &caption, const QString &initialFolder);
// Stay-on-top on or off, keeping position and size (nothing on Wayland).
void SetStayOnTop(QWidget *window, bool onTop);
// Makes a message box wide enough for its text (up to most of the screen),
// and lets long paths break after their slashes rather than be cut.
void FitMessageBox(QMessageBox &box);
// At start: when the program folder (where settings, lists and updates are
// kept) cannot take a file, says so once ("程序目录不可写：" + the folder) in
// a message box over window that does not hold the start up; true then.
bool ReportUnwritableProgramFolder(QWidget *window, const QString &folder);
