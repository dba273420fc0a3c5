// How a picture fits a place: shared by the pipelines that scale frames to
// the size they are shown at and the window that shows them.
#pragma once

#include <QSize>

// The largest size of picture's aspect inside area: the full width unless
// that is too tall, rounded, and never thinner than a pixel (an extreme
// aspect still shows something). Empty when either is empty.
QSize FitInside(const QSize &picture, const QSize &area);
