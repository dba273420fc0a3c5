// Small control helpers shared by the two windows.
#pragma once

#include <QPushButton>

// A push button named as the description names it, so tests find it.
inline QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text) {
  auto *b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  return b;
}
