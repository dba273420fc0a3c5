// Window helpers of the shared library (they need Qt Widgets).
#pragma once

#include <QString>

class QApplication;
class QWidget;

// Loads Qt's Chinese translations so standard buttons read 确定/取消/是/否.
void InstallChineseTranslations(QApplication &app);
// Modal folder picker; the chosen folder ending in "/", or empty on cancel.
QString BrowseFolder(const QString &caption, const QString &initialFolder);
// As BrowseFolder, but on cancel the initial folder if it exists, else empty;
// "/" is appended in every case.
QString BrowseFolderKeep(const QString &caption, const QString &initialFolder);
// Stay-on-top on or off, keeping position and size.
void SetStayOnTop(QWidget *window, bool onTop);
