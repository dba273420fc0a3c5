/*
 * Fills gaps in the version strings and joins them into the about box texts. FillVersionDefaults
 * has to run first, since AboutTexts takes the fields as they are, even when empty.
 */
#include "AboutTexts.h"

void FillVersionDefaults(TVersion &version, const QString &appTitle, const QString &rightsNotice) {
  if (version.CompanyName.isEmpty())
    version.CompanyName = QStringLiteral("Orvant");
  if (version.ProductName.isEmpty())
    version.ProductName = appTitle;
  if (version.LegalCopyright.isEmpty())
    version.LegalCopyright = rightsNotice;
}

TAboutTexts AboutTexts(const TVersion &version, const QString &rightsYears) {
  TAboutTexts t;
  t.Caption = QStringLiteral("关于 ") + version.ProductName;
  t.Version = version.ProductName + QStringLiteral(" V") + version.FileVersion;
  t.CopyRight = version.LegalCopyright + u' ' + rightsYears;
  return t;
}
