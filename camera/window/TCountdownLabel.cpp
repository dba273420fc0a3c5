/*
 * Paints the label's text itself instead of leaving it to QLabel: the digits become a path,
 * stroked in black and then filled in white.
 */
#include "TCountdownLabel.h"

#include <QPainter>
#include <QPainterPath>

TCountdownLabel::TCountdownLabel(QWidget *parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  QFont big = font();
  big.setPointSize(72);
  big.setBold(true);
  setFont(big);
}

void TCountdownLabel::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFontMetrics fm(font());
  const QRect box = fm.boundingRect(text());
  // Centred by the digits' own box: the outline stays inside the label.
  const QPointF origin(width() / 2.0 - box.width() / 2.0 - box.x(),
                       height() / 2.0 - box.height() / 2.0 - box.y());
  QPainterPath path;
  path.addText(origin, font(), text());
  // The pen straddles the path, so a width of 8 leaves 4 pixels outside the digits; the fill must
  // come last to cover the inner half.
  p.setPen(QPen(Qt::black, 2 * kOutline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
  p.fillPath(path, Qt::white);
}
