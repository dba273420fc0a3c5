/*
 * Swaps the sides of the tab size the base style returns and draws the label as for a bar on top,
 * so a vertical bar gets wide tabs with level text.
 */
#include "TUprightTabStyle.h"

#include <QStyleOptionTab>
#include <QTabBar>

QSize TUprightTabStyle::sizeFromContents(ContentsType type, const QStyleOption *option,
                                         const QSize &size, const QWidget *widget) const {
  QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
  if (type == CT_TabBarTab)
    s.transpose();
  return s;
}

void TUprightTabStyle::drawControl(ControlElement element, const QStyleOption *option,
                                   QPainter *painter, const QWidget *widget) const {
  if (element == CE_TabBarTabLabel) {
    if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option)) {
      QStyleOptionTab upright(*tab);
      // The base style turns the text by this shape. Only the copy is changed, so the caller's
      // option keeps its real side.
      upright.shape = QTabBar::RoundedNorth;
      QProxyStyle::drawControl(element, &upright, painter, widget);
      return;
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}
