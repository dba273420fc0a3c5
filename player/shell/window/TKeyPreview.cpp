/*
 * Offers key presses to a key map ahead of the focused widget; the constructor only stores its
 * arguments, so the object works only once it is installed as an event filter.
 */
#include "TKeyPreview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

TKeyPreview::TKeyPreview(QWidget *window, TKeyMap keyMap)
    : QObject(window), m_window(window), m_keyMap(std::move(keyMap)) {}

bool TKeyPreview::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
    return false;
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
    return false;
  // Focus is usually in a child control, so its top-level window decides.
  QWidget *top = static_cast<QWidget *>(watched)->window();
  if (top != m_window && !top->property("PassKeysToMain").toBool())
    return false;
  auto *key = static_cast<QKeyEvent *>(event);
  return m_keyMap(key->key(), key->modifiers(), key->isAutoRepeat());
}
