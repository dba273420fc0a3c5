#include "TKxHideFormHost.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>
#include <QWidget>

#include "UPublicUi.h"

TKxHideFormHost::TKxHideFormHost(QWidget &owner) : QObject(&owner), m_window(owner.window()) {
  m_form = std::make_unique<TKxHideForm>(*this);
  m_window->installEventFilter(this);
}

TKxHideFormHost::~TKxHideFormHost() = default;

QRect TKxHideFormHost::Bounds() const {
  // Before the window manager framed it the frame is the widget itself.
  return m_window->frameGeometry();
}

void TKxHideFormHost::MoveTo(QPoint topLeft) {
  // A move of the program's own is no drag: it neither snaps nor records.
  m_programMove = true;
  m_window->move(topLeft);
  m_programMove = false;
}

void TKxHideFormHost::SetBounds(const QRect &bounds) {
  m_programMove = true;
  m_window->setGeometry(bounds);
  m_programMove = false;
}

QPoint TKxHideFormHost::Cursor() const {
  return QCursor::pos();
}

QRect TKxHideFormHost::Monitor() const {
  QScreen *s = m_window->screen();
  return s ? s->geometry() : QRect();
}

void TKxHideFormHost::SetTopMost(bool on) {
  SetStayOnTop(m_window, on);
}

bool TKxHideFormHost::eventFilter(QObject *watched, QEvent *event) {
  if (watched != m_window || !m_form->AutoDock())
    return false;
  switch (event->type()) {
  case QEvent::Enter:
    m_form->MouseEnter();
    break;
  case QEvent::Leave:
    m_form->MouseLeave();
    break;
  case QEvent::Move:
    // Qt reports a move after the window manager made it, also the moves
    // the program asked for: only a move with a button held is a drag.
    if (!m_programMove && m_window->isVisible() &&
        QGuiApplication::mouseButtons() != Qt::NoButton) {
      const QRect frame = m_window->frameGeometry();
      const QRect snapped = m_form->Moving(frame);
      if (snapped.topLeft() != frame.topLeft())
        MoveTo(snapped.topLeft());
    }
    break;
  default:
    break;
  }
  return false;
}
