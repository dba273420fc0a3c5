#include "UpdexaLook.h"

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

namespace {

// The emblem of the wizard: an arrow into a tray on a white disc.
void DrawEmblem(QPainter &p, QPointF c, double r) {
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(c, r, r);
  const double u = r / 40.0; // drawn for a radius of 40
  QPen pen(QColor(0x17, 0x3f, 0x78), 7 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const double x = c.x(), y = c.y();
  p.drawLine(QPointF(x, y - 22 * u), QPointF(x, y + 8 * u));
  p.drawPolyline(QPolygonF(
      {QPointF(x - 12 * u, y - 3 * u), QPointF(x, y + 9 * u), QPointF(x + 12 * u, y - 3 * u)}));
  p.drawPolyline(QPolygonF({QPointF(x - 20 * u, y + 12 * u), QPointF(x - 20 * u, y + 20 * u),
                            QPointF(x + 20 * u, y + 20 * u), QPointF(x + 20 * u, y + 12 * u)}));
}

} // namespace

// A round state image: pending (blue), done (green), failed (red), current
// (grey). Drawn here so the window needs no image files.
QIcon StateImage(int index) {
  static const QColor colours[] = {QColor(0x2f, 0x6f, 0xc8), QColor(0x2e, 0x9d, 0x3a),
                                   QColor(0xd0, 0x30, 0x30), QColor(0x90, 0x90, 0x90)};
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colours[index]);
  p.drawEllipse(QRectF(1, 1, 14, 14));
  QPen pen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (index) {
  case 0: // an arrow pointing down: something to fetch or do
    p.drawLine(QPointF(8, 4), QPointF(8, 11));
    p.drawPolyline(QPolygonF({QPointF(5, 8.5), QPointF(8, 11.5), QPointF(11, 8.5)}));
    break;
  case 1: // a tick
    p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5.5)}));
    break;
  case 2: // a cross
    p.drawLine(QPointF(5, 5), QPointF(11, 11));
    p.drawLine(QPointF(11, 5), QPointF(5, 11));
    break;
  default: // a bar: nothing to do
    p.drawLine(QPointF(5, 8), QPointF(11, 8));
    break;
  }
  return QIcon(pm);
}

QIcon WizardIcon() {
  QPixmap pm(64, 64);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x17, 0x3f, 0x78));
  p.drawEllipse(QRectF(0, 0, 64, 64));
  DrawEmblem(p, QPointF(32, 32), 28);
  return QIcon(pm);
}

// The decorative picture on the left of the wizard.
QPixmap WizardPicture(int width, int height) {
  QPixmap pm(width, height);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, height);
  g.setColorAt(0, QColor(0x17, 0x3f, 0x78));
  g.setColorAt(1, QColor(0x3d, 0x8f, 0xd4));
  p.fillRect(pm.rect(), g);
  // Soft rings behind the emblem.
  p.setPen(QPen(QColor(255, 255, 255, 40), 10));
  p.drawEllipse(QPointF(width / 2.0, 120), 58, 58);
  p.setPen(QPen(QColor(255, 255, 255, 25), 6));
  p.drawEllipse(QPointF(width / 2.0, 120), 78, 78);
  DrawEmblem(p, QPointF(width / 2.0, 120), 40);
  // The name and what it does.
  p.setPen(Qt::white);
  QFont f = QApplication::font();
  f.setPointSize(16);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(0, 180, width, 34), Qt::AlignCenter, QStringLiteral("Updexa"));
  f.setPointSize(11);
  f.setBold(false);
  p.setFont(f);
  p.drawText(QRect(0, 214, width, 26), Qt::AlignCenter, QStringLiteral("在线升级向导"));
  p.setPen(QColor(255, 255, 255, 150));
  f.setPointSize(8);
  p.setFont(f);
  p.drawText(QRect(0, height - 40, width, 20), Qt::AlignCenter, QStringLiteral("Vidora"));
  return pm;
}

QLabel *Header(const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  QFont f = label->font();
  f.setPointSize(f.pointSize() + 2);
  f.setBold(true);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: #173f78; padding-bottom: 4px;"
                                      "border-bottom: 1px solid #9db8d8;"));
  return label;
}

QLabel *ValueLabel(const QString &name, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setObjectName(name);
  label->setStyleSheet(QStringLiteral("color: #008000; font-weight: bold;"));
  label->setMinimumWidth(60);
  return label;
}

QProgressBar *Gauge(const QString &name, QWidget *parent) {
  auto *bar = new QProgressBar(parent);
  bar->setObjectName(name);
  bar->setRange(0, 0);
  bar->setValue(0);
  bar->setTextVisible(true);
  bar->setAlignment(Qt::AlignCenter);
  bar->setFormat(QStringLiteral("%p%"));
  // Blue on cream, with the percentage shown.
  bar->setStyleSheet(QStringLiteral(
      "QProgressBar { background: #fff8dc; border: 1px solid #8aa0bf; border-radius: 2px;"
      " color: #202020; height: 16px; }"
      "QProgressBar::chunk { background: #2f6fc8; }"));
  return bar;
}

QPushButton *Button(const QString &name, const QString &caption, QWidget *parent) {
  auto *button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setMinimumWidth(88);
  button->setAutoDefault(false);
  return button;
}
