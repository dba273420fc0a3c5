// Small control helpers shared by the two windows.
#pragma once

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

// A push button named as the description names it, so tests find it.
inline QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text) {
  auto *b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  return b;
}

// Both windows open centred on the screen, not where the window manager puts them.
inline void CenterOnScreen(QWidget *window) {
  if (const QScreen *screen = QGuiApplication::primaryScreen())
    window->move(screen->availableGeometry().center() - window->rect().center());
}
