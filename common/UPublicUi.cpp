#include "UPublicUi.h"

#include <QApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

void InstallChineseTranslations(QApplication &app) {
  auto *qt = new QTranslator(&app);
  if (qt->load(QStringLiteral("qtbase_zh_CN"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(qt);
}
