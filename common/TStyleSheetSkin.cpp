#include "TStyleSheetSkin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QtDebug>

#include "SkinPaths.h"
#include "UPublic.h"

TStyleSheetSkin::TStyleSheetSkin(QWidget *target)
    : m_wholeApplication(target == nullptr), m_target(target) {}

TStyleSheetSkin::~TStyleSheetSkin() {
  if (m_active && m_wholeApplication)
    Apply({});
}

void TStyleSheetSkin::Apply(const QString &sheet) {
  // Setting a sheet re-polishes every widget it reaches: only when it changes.
  if (m_wholeApplication) {
    if (qApp->styleSheet() != sheet)
      qApp->setStyleSheet(sheet);
  } else if (m_target && m_target->styleSheet() != sheet) {
    m_target->setStyleSheet(sheet);
  }
}

void TStyleSheetSkin::SetActive(bool on) {
  QString sheet;
  if (on) {
    QFile f(m_file);
    if (m_file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
      on = false; // unreadable: the unskinned look
    } else {
      sheet = ResolveUrls(DecodeText(f.readAll()), QFileInfo(m_file).absolutePath());
    }
  }
  m_active = on;
  Apply(sheet);
}

QString TStyleSheetSkin::ResolveUrls(const QString &sheet, const QString &folder) {
  static const QRegularExpression url(
      QString::fromLatin1("url\\(\\s*([\"']?)([^)\"']+)\\1\\s*\\)"));
  QString out;
  qsizetype from = 0;
  for (auto it = url.globalMatch(sheet); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += sheet.mid(from, m.capturedStart() - from);
    const QString target = m.captured(2).trimmed();
    // Compiled-in resources stay; a file is a picture of the skin's own
    // folder. Anything else is dropped here, once, rather than tried by the
    // style at every repaint.
    QString file;
    if (target.startsWith(u':'))
      file = target;
    else if (const QString inside = SkinFileInside(folder, target, "skin sheet");
             !inside.isEmpty() && QImageReader(inside).canRead())
      file = QDir(folder).absoluteFilePath(target);
    else if (!inside.isEmpty())
      qWarning().noquote()
          << QStringLiteral("skin sheet: \"%1\" is no picture, ignored").arg(target);
    out += file.isEmpty() ? QStringLiteral("none") : QStringLiteral("url(\"%1\")").arg(file);
    from = m.capturedEnd();
  }
  out += sheet.mid(from);
  return out;
}
