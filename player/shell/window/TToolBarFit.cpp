/*
 * Watches a toolbar through an event filter and switches its buttons between captions and bare
 * icons as the width allows. A resize is fitted at once, while changes of actions, style or font
 * are gathered into one later fit. The same filter takes over the mouse and keys of the extension
 * button to open a menu of the hidden buttons.
 */
#include "TToolBarFit.h"

#include <QAction>
#include <QEvent>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

TToolBarFit::TToolBarFit(QToolBar &bar, const QList<QAction *> &iconOnly)
    : QObject(&bar), m_bar(bar), m_iconOnly(iconOnly) {
  m_bar.installEventFilter(this);
  if (QToolButton *more = ExtensionButton()) {
    more->installEventFilter(this);
    more->setToolTip(QStringLiteral("更多"));
    more->setAccessibleName(QStringLiteral("更多"));
  }
  Fit();
}

QToolButton *TToolBarFit::ExtensionButton() const {
  return m_bar.findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"),
                                        Qt::FindDirectChildrenOnly);
}

void TToolBarFit::Fit() {
  // Changing the style can send events to the bar while this runs; the flag keeps the filter from
  // starting another fit for them.
  m_fitting = true;
  auto style = [this](Qt::ToolButtonStyle s) {
    // The bar passes its style on to every button; the icon-only ones keep theirs.
    m_bar.setToolButtonStyle(s);
    for (QAction *a : m_iconOnly)
      if (auto *b = qobject_cast<QToolButton *>(m_bar.widgetForAction(a)))
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  };
  // The layout's hint is the whole row, the buttons it has put behind "»"
  // included.
  style(Qt::ToolButtonTextBesideIcon);
  // Captions are tried first on every fit, since the hint depends on the current style. With a
  // hint of 620, a bar 600 wide gets icons, and at 640 the captions return.
  m_captions = m_bar.layout()->sizeHint().width() <= m_bar.width();
  if (!m_captions)
    style(Qt::ToolButtonIconOnly);
  m_fitting = false;
}

void TToolBarFit::QueueFit() {
  // Several changes before the next turn of the event loop cost one fit, not one each.
  if (m_queued)
    return;
  m_queued = true;
  QTimer::singleShot(0, this, [this] {
    m_queued = false;
    Fit();
  });
}

void TToolBarFit::ShowLeftOut() {
  auto *menu = new QMenu(&m_bar);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (QAction *a : m_bar.actions()) {
    QWidget *w = m_bar.widgetForAction(a);
    // Left out means the action is visible but its button is not. Separators and widgets that are
    // not tool buttons are skipped, and the cast also guards against a null widget.
    if (a->isVisible() && !a->isSeparator() && qobject_cast<QToolButton *>(w) && !w->isVisible())
      menu->addAction(a);
  }
  QToolButton *more = ExtensionButton();
  if (menu->isEmpty() || !more) {
    // Delete-on-close works only for a menu that was shown, so this one is deleted by hand.
    delete menu;
    return;
  }
  // The menu opens upwards: with the button's top at 900 and a menu 120 high, it starts at 780.
  menu->popup(more->mapToGlobal(QPoint(0, 0)) - QPoint(0, menu->sizeHint().height()));
}

bool TToolBarFit::eventFilter(QObject *watched, QEvent *event) {
  if (watched == &m_bar) {
    switch (event->type()) {
    case QEvent::Resize:
      if (!m_fitting)
        Fit();
      break;
    case QEvent::ActionAdded:
    case QEvent::ActionChanged:
    case QEvent::ActionRemoved:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::Show:
      if (!m_fitting)
        QueueFit();
      break;
    default:
      break;
    }
    return false;
  }
  // "»" opens a menu of the buttons left out; Qt's own would lay out a
  // second row over the bars below.
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick:
    if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
      ShowLeftOut();
    // Presses of other buttons are swallowed too, and so is the release, so the button never
    // starts its own menu.
    return true;
  case QEvent::MouseButtonRelease:
    return true;
  case QEvent::KeyPress: {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
      ShowLeftOut();
      return true;
    }
    return false;
  }
  default:
    return false;
  }
}
