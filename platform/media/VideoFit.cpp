/*
 * Fits a picture's size into an area with integer arithmetic.
 */
#include "VideoFit.h"

#include <QtGlobal>

QSize FitInside(const QSize &picture, const QSize &area) {
  if (picture.isEmpty() || area.isEmpty())
    return {};
  qint64 w = area.width();
  qint64 h = (w * picture.height() + picture.width() / 2) / picture.width();
  // 1920x1080 in 800x400 would need 450 rows, so height becomes 400 and width 711.
  if (h > area.height()) {
    h = area.height();
    w = (h * picture.width() + picture.height() / 2) / picture.height();
  }
  return QSize(int(qBound<qint64>(1, w, qint64(area.width()))),
               int(qBound<qint64>(1, h, qint64(area.height()))));
}
