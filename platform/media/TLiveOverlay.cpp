#include "TLiveOverlay.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

namespace {

// Tells the owner when the server has shown or uncovered it.
class TOverlayWindow final : public QWindow {
public:
  explicit TOverlayWindow(TLiveOverlay &overlay) : m_overlay(overlay) {}

protected:
  void exposeEvent(QExposeEvent *) override {
    if (isExposed())
      emit m_overlay.Exposed();
  }

private:
  TLiveOverlay &m_overlay;
};

} // namespace

TLiveOverlay::TLiveOverlay(QWidget &widget) : QObject(&widget), m_widget(widget) {
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    return;
  m_window = new TOverlayWindow(*this);
  // Clicks, the wheel and the pointer's moves belong to the widget below.
  m_window->setFlags(Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
  Watch();
  Follow();
  m_window->create();
  m_id = quintptr(m_window->winId());
}

TLiveOverlay::~TLiveOverlay() {
  delete m_window;
}

void TLiveOverlay::SetShown(bool shown) {
  if (m_shown == shown)
    return;
  m_shown = shown;
  Follow();
}

void TLiveOverlay::Watch() {
  // The widget's place in its top-level window moves with any of its
  // parents; a new parent may bring a new top-level window.
  for (const QPointer<QWidget> &w : std::as_const(m_watched))
    if (w)
      w->removeEventFilter(this);
  m_watched.clear();
  for (QWidget *w = &m_widget; w; w = w->parentWidget()) {
    w->installEventFilter(this);
    m_watched << w;
    if (w->isWindow())
      break;
  }
}

bool TLiveOverlay::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
  case QEvent::ParentChange:
    Watch();
    Follow();
    break;
  case QEvent::Move:
  case QEvent::Resize:
  case QEvent::Show:
  case QEvent::Hide:
    // The top-level window's own moves do not move the widget within it.
    if (!(watched == m_widget.window() && event->type() == QEvent::Move))
      Follow();
    break;
  default:
    break;
  }
  return QObject::eventFilter(watched, event);
}

void TLiveOverlay::Follow() {
  if (!m_window)
    return;
  QWidget *top = m_widget.window();
  // The top-level's own window exists once it has been shown; a child
  // window needs it now.
  if (!top->windowHandle())
    top->winId();
  QWindow *parent = top->windowHandle();
  if (m_window->parent() != parent)
    m_window->setParent(parent); // the X window stays the same, re-parented
  m_window->setGeometry(QRect(m_widget.mapTo(top, QPoint(0, 0)), m_widget.size()));
  const bool visible = m_shown && m_widget.isVisible() && !m_widget.size().isEmpty();
  if (m_window->isVisible() != visible)
    m_window->setVisible(visible);
  if (!visible)
    return;
  // The sink reads the window's size over a connection of its own: the
  // change is sent to the server first.
  if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
    xcb_flush(x11->connection());
  emit Exposed();
}
