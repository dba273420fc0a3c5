// Tabs on the left with their captions upright: Chinese text turned on its
// side is hard to read.
#pragma once

#include <QProxyStyle>

class TUprightTabStyle final : public QProxyStyle {
public:
  QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                         const QWidget *widget) const override;
  void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                   const QWidget *widget) const override;
};
