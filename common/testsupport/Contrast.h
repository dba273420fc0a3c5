// Contrast as readers need it (the WCAG ratio of relative luminances), for
// tests that render widgets and measure what is drawn.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace testsupport {

inline double Luminance(QColor c) {
  auto channel = [](double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// 1 (no contrast) to 21 (black on white).
inline double ContrastRatio(QColor a, QColor b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most of the picture has (its background).
inline QColor Background(const QImage &picture) {
  QHash<QRgb, int> counts;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      ++counts[picture.pixel(x, y) | 0xff000000u];
  QRgb best = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it)
    if (it.value() > most) {
      most = it.value();
      best = it.key();
    }
  return QColor::fromRgb(best);
}

// The contrast of what is drawn on the background: the pixel that stands
// out most (the full colour of a glyph's stem, of an icon, of an outline).
inline double DrawnContrast(const QImage &picture, QColor background) {
  double best = 1;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      best = std::max(best, ContrastRatio(QColor::fromRgb(picture.pixel(x, y)), background));
  return best;
}

inline double DrawnContrast(const QImage &picture) {
  return DrawnContrast(picture, Background(picture));
}

} // namespace testsupport
