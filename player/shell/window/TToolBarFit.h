// Keeps a toolbar's one row whole: the buttons carry their captions beside
// the icons while every one fits, and only their icons (the captions as
// tooltips) when the row is too narrow; a button goes behind "»" only when
// even the icons do not fit, and "»" then lists those in a menu instead of
// opening a second row over the window.
#pragma once

#include <QList>
#include <QObject>

class QAction;
class QToolBar;
class QToolButton;

class TToolBarFit final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TToolBarFit)

public:
  // iconOnly: buttons shown without caption at every width.
  TToolBarFit(QToolBar &bar, const QList<QAction *> &iconOnly);

  // Chooses captions or icons for the bar's width now.
  void Fit();
  // Whether the buttons show their captions (false: icons only).
  bool Captions() const { return m_captions; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void QueueFit();
  void ShowLeftOut();
  QToolButton *ExtensionButton() const;

  QToolBar &m_bar;
  QList<QAction *> m_iconOnly;
  bool m_captions = true;
  bool m_fitting = false, m_queued = false;
};
