// Qt has no key preview: this filter hands the key presses of a window (and
// of the windows that pass their keys to it, marked "PassKeysToMain") to its
// key map before the focused control sees them. A key the map used goes no
// further. Dialogs and popups keep their keys.
#pragma once

#include <QObject>
#include <functional>

class QWidget;

class TKeyPreview final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TKeyPreview)

public:
  // keyMap(key, modifiers, autoRepeat): true when the key was used.
  using TKeyMap = std::function<bool(int, Qt::KeyboardModifiers, bool)>;
  TKeyPreview(QWidget *window, TKeyMap keyMap);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QWidget *m_window;
  TKeyMap m_keyMap;
};
