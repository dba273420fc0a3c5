#include "UPublicUi.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

#include "PlatX11.h"

void InstallChineseTranslations(QApplication &app) {
  auto *qt = new QTranslator(&app);
  if (qt->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(qt);
}

namespace {

QString WithSlash(const QString &folder) {
  return folder.endsWith(u'/') ? folder : folder + u'/';
}

// The modal picker; true on OK with the chosen folder.
bool PickFolder(const QString &caption, const QString &initialFolder, QString &chosen) {
  QFileDialog dialog(QApplication::activeWindow(), caption);
  dialog.setObjectName(QStringLiteral("dlgBrowseFolder"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  // Qt's own dialog: the same everywhere and reachable from tests.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setWindowModality(Qt::ApplicationModal);
  if (!initialFolder.isEmpty() && QFileInfo(initialFolder).isDir())
    dialog.setDirectory(initialFolder);
  else
    dialog.setDirectory(QDir::homePath());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return false;
  chosen = dialog.selectedFiles().first();
  return !chosen.isEmpty();
}

} // namespace

QString BrowseFolder(const QString &caption, const QString &initialFolder) {
  QString chosen;
  if (!PickFolder(caption, initialFolder, chosen))
    return {};
  return WithSlash(chosen);
}

QString BrowseFolderKeep(const QString &caption, const QString &initialFolder) {
  QString chosen;
  if (!PickFolder(caption, initialFolder, chosen))
    chosen = QFileInfo(initialFolder).isDir() ? initialFolder : QString();
  return WithSlash(chosen);
}

void SetStayOnTop(QWidget *window, bool onTop) {
  if (!window)
    return;
  // On X11 the window manager is asked in place: the native window, its
  // place and its size stay as they are.
  if (platx11::Available()) {
    window->winId(); // the native window the state belongs to
    platx11::SetAbove(window->windowHandle(), onTop);
    return;
  }
  const bool visible = window->isVisible();
  const QRect frame = window->frameGeometry();
  // Elsewhere the flag re-creates the native window and hides it; its frame
  // goes back where it was.
  window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  window->move(frame.topLeft());
  if (visible)
    window->show();
}
