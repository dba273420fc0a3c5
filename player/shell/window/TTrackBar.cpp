/*
 * Extends a horizontal slider with signals that carry the pointer's x. The base class still does
 * the dragging, except for a left press beside the thumb when paging is off, which is held back
 * for the owner to handle.
 */
#include "TTrackBar.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

TTrackBar::TTrackBar(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
  setMouseTracking(true); // hover shows the time under the pointer
  setCursor(Qt::PointingHandCursor);
}

TTrackBar *TTrackBar::NewVolumeBar(QWidget *parent) {
  auto *bar = new TTrackBar(parent);
  bar->setObjectName(QStringLiteral("tbVolume"));
  bar->setAccessibleName(QStringLiteral("音量"));
  bar->setRange(0, 255);
  // From 0, ten page steps reach 250 and the eleventh is clamped to 255.
  bar->setPageStep(25);
  bar->setTickInterval(25);
  bar->setTickPosition(QSlider::NoTicks);
  bar->setMaximumWidth(100);
  return bar;
}

void TTrackBar::mousePressEvent(QMouseEvent *event) {
  emit MouseDown(int(event->position().x()));
  if (!m_pageOnClick && event->button() == Qt::LeftButton) {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    if (!handle.contains(event->position().toPoint())) {
      // The base class is left out, so the value does not page; accepting the press keeps the
      // release coming to this bar.
      event->accept(); // the jump happens on release
      return;
    }
  }
  QSlider::mousePressEvent(event);
}

void TTrackBar::mouseReleaseEvent(QMouseEvent *event) {
  // The base class ends its drag first, so a MouseUp handler can set the value without the slider
  // still being held down.
  QSlider::mouseReleaseEvent(event);
  emit MouseUp(int(event->position().x()));
}

void TTrackBar::mouseMoveEvent(QMouseEvent *event) {
  QSlider::mouseMoveEvent(event);
  emit MouseMove(int(event->position().x()));
}

void TTrackBar::wheelEvent(QWheelEvent *event) {
  event->ignore();
}
