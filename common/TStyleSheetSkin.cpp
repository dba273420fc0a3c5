#include "TStyleSheetSkin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QStyleOption>
#include <QtDebug>
#include <algorithm>

#include "SkinPaths.h"
#include "UPublic.h"

namespace {

// The application's own style with what it draws too faintly made readable:
// check boxes get an outline in the text colour (Fusion's is a light grey,
// lost on the window, and dark grey on black under a dark sheet without
// rules of its own), and the selection a colour white text reads on.
class TReadableStyle final : public QProxyStyle {
public:
  using QProxyStyle::QProxyStyle;

  void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorItemViewItemCheck)
      return;
    if (!(option->state & State_Enabled))
      return; // an unavailable box keeps the faint look that says so
    const bool view = element == PE_IndicatorItemViewItemCheck;
    QColor pen = option->palette.color(view ? QPalette::Text : QPalette::WindowText);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    pen.setAlphaF(0.75);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const int side = std::min(option->rect.width(), option->rect.height()) - 1;
    QRect box(0, 0, side, side);
    box.moveCenter(option->rect.center());
    painter->drawRect(box);
    painter->restore();
  }
  QPalette standardPalette() const override {
    QPalette p = QProxyStyle::standardPalette();
    Readable(p);
    return p;
  }
  using QProxyStyle::polish;
  void polish(QPalette &palette) override { Readable(palette); }

  static void Readable(QPalette &palette) {
    // White on Fusion's light blue is 3.7:1; this blue is 5.7:1.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
      if (palette.color(g, QPalette::Highlight) == QColor(48, 140, 198))
        palette.setColor(g, QPalette::Highlight, QColor(0x1f, 0x6a, 0xa5));
  }
};

void UseReadableStyle() {
  // Once per application (another proxy set by the program stays).
  if (qApp->style()->inherits("QProxyStyle"))
    return;
  QStyle *base = QStyleFactory::create(qApp->style()->name());
  QApplication::setStyle(new TReadableStyle(base));
  QPalette p = QApplication::palette();
  TReadableStyle::Readable(p);
  QApplication::setPalette(p);
}

} // namespace

TStyleSheetSkin::TStyleSheetSkin(QWidget *target)
    : m_wholeApplication(target == nullptr), m_target(target) {
  if (m_wholeApplication)
    UseReadableStyle();
}

TStyleSheetSkin::~TStyleSheetSkin() {
  if (m_active && m_wholeApplication)
    Apply({});
}

void TStyleSheetSkin::Apply(const QString &sheet) {
  // Setting a sheet re-polishes every widget it reaches: only when it changes.
  if (m_wholeApplication) {
    if (qApp->styleSheet() == sheet)
      return;
    // A sheet drops the palettes windows set themselves (the info bar's
    // white on black), and clearing it does not bring them back.
    if (qApp->styleSheet().isEmpty()) {
      m_startPalettes.clear();
      for (QWidget *w : QApplication::allWidgets())
        if (w->testAttribute(Qt::WA_SetPalette))
          m_startPalettes.append({w, w->palette()});
    }
    qApp->setStyleSheet(sheet);
    if (sheet.isEmpty()) {
      // Set anew (through an empty one: an equal palette would not reach
      // the children, which still hold the sheet's colours).
      for (const auto &[w, palette] : m_startPalettes)
        if (w) {
          w->setPalette(QPalette());
          w->setPalette(palette);
        }
      m_startPalettes.clear();
    }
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
