// The texts of the about box from the executable's version strings.
#pragma once

#include <QString>

#include "UPublic.h"

// Empty CompanyName, ProductName and LegalCopyright get the maker's name,
// the application's title and the maker's rights notice.
void FillVersionDefaults(TVersion &version, const QString &appTitle, const QString &rightsNotice);

struct TAboutTexts {
  QString Caption;   // "关于 " + ProductName
  QString Version;   // ProductName + " V" + FileVersion
  QString CopyRight; // LegalCopyright, then the years of the rights notice
};
TAboutTexts AboutTexts(const TVersion &version, const QString &rightsYears);
