/*
 * Keeps the newest picture and paints it over the whole widget, and reports the area in device
 * pixels on each resize, so that pictures of exactly that size can be supplied and painted without
 * scaling.
 */
#include "TLiveImage.h"

#include <QPainter>
#include <QResizeEvent>

TLiveImage::TLiveImage(QWidget *parent) : QWidget(parent) {
  // Each branch of paintEvent covers the whole area, so Qt need not clear it first; a branch that
  // left pixels out would show stale ones.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QStringLiteral("实时画面"));
  setMinimumSize(160, 120);
}

void TLiveImage::SetPicture(const QImage &picture) {
  m_picture = picture;
  update();
}

QSize TLiveImage::ShownSize() const {
  const qreal ratio = devicePixelRatioF();
  return QSize(qRound(width() * ratio), qRound(height() * ratio));
}

void TLiveImage::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  emit ShownSizeChanged(ShownSize());
}

void TLiveImage::paintEvent(QPaintEvent *) {
  QPainter p(this);
  if (m_picture.isNull())
    p.fillRect(rect(), Qt::black);
  else if (m_picture.size() == ShownSize())
    p.drawImage(QRectF(rect()), m_picture); // pixel for pixel: no scaling
  else
    p.drawImage(rect(), m_picture); // stretched over the area, as designed
}
