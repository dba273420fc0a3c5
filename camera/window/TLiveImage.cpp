#include "TLiveImage.h"

#include <QPainter>

TLiveImage::TLiveImage(QWidget *parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QStringLiteral("实时画面"));
  setMinimumSize(160, 120);
}

void TLiveImage::SetPicture(const QImage &picture) {
  m_picture = picture;
  update();
}

void TLiveImage::paintEvent(QPaintEvent *) {
  QPainter p(this);
  if (m_picture.isNull())
    p.fillRect(rect(), Qt::black);
  else
    p.drawImage(rect(), m_picture); // stretched over the area, as designed
}
