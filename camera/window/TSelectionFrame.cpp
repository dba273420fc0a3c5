/*
 * Shows a blue frame that the pointer moves and sizes, in one of two looks. ApplyLook asks
 * CompositorRunning and sets m_shaped: with a compositor the window is half transparent, otherwise
 * it is masked to its band and a grip takes the pointer in the hole. A press on the frame goes
 * through FrameMouseMove to the window manager, or to BeginOwnDrag and DragTo when that declines;
 * a press in the hole takes the second path at once. After each show, m_exposed holds the grip
 * back until the first paint.
 */
#include "TSelectionFrame.h"

#include "TFrameHoleGrip.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <xcb/xcb.h>

namespace {

Qt::CursorShape CursorOf(TFrameZone zone) {
  switch (zone) {
  case TFrameZone::Left:
  case TFrameZone::Right:
    return Qt::SizeHorCursor;
  case TFrameZone::Top:
  case TFrameZone::Bottom:
    return Qt::SizeVerCursor;
  case TFrameZone::TopLeft:
  case TFrameZone::BottomRight:
    return Qt::SizeFDiagCursor;
  case TFrameZone::TopRight:
  case TFrameZone::BottomLeft:
    return Qt::SizeBDiagCursor;
  case TFrameZone::Move:
    return Qt::SizeAllCursor;
  case TFrameZone::None:
    break;
  }
  return Qt::ArrowCursor;
}

Qt::Edges EdgesOf(TFrameZone zone) {
  switch (zone) {
  case TFrameZone::Left:
    return Qt::LeftEdge;
  case TFrameZone::Right:
    return Qt::RightEdge;
  case TFrameZone::Top:
    return Qt::TopEdge;
  case TFrameZone::Bottom:
    return Qt::BottomEdge;
  case TFrameZone::TopLeft:
    return Qt::TopEdge | Qt::LeftEdge;
  case TFrameZone::TopRight:
    return Qt::TopEdge | Qt::RightEdge;
  case TFrameZone::BottomLeft:
    return Qt::BottomEdge | Qt::LeftEdge;
  case TFrameZone::BottomRight:
    return Qt::BottomEdge | Qt::RightEdge;
  // Move and None have no edges; DragTo and FrameMouseMove handle Move before they ask for edges.
  default:
    return {};
  }
}

// The shaped band, wider than the sizing zones, so it also has a strip that
// moves; inside it is the hole.
QRect HoleOf(const QRect &all) {
  const int band = kFrameBorder + 6;
  return all.adjusted(band, band, -band, -band);
}

// Null without an application or when Qt does not run on X11, so callers must check it before any
// xcb call.
xcb_connection_t *XConnection() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

} // namespace

TSelectionFrame::TSelectionFrame()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("SelectionFrame"));
  setWindowTitle(QStringLiteral("拍照区域"));
  setAccessibleName(QStringLiteral("拍照区域"));
  // Ctrl+C must stay with the camera window.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  // Without tracking, move events come only while a button is held, and hovering would not change
  // the cursor.
  setMouseTracking(true);
  // The band takes kFrameBorder + 6 on each side, so this smallest size still leaves a hole of 4
  // by 4 pixels.
  setMinimumSize(2 * kFrameBorder + 16, 2 * kFrameBorder + 16);
  ApplyLook();
}

// Defined here, where TFrameHoleGrip is a complete type, because the unique_ptr needs that to
// delete it.
TSelectionFrame::~TSelectionFrame() = default;

quint32 TSelectionFrame::HoleGripWindow() const {
  return m_holeGrip ? m_holeGrip->Window() : 0;
}

void TSelectionFrame::ApplyLook() {
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0, 0, 255));
  setPalette(p);
  setAutoFillBackground(true);
  // Must be set before UpdateMask, which reads it for both the mask and the grip.
  m_shaped = !CompositorRunning();
  if (m_shaped) {
    setWindowOpacity(1.0);
  } else {
    // UpdateMask returns early in this look, so a mask left from the shaped look has to be removed
    // here.
    clearMask();
    setWindowOpacity(127.0 / 255.0);
  }
  UpdateMask();
}

void TSelectionFrame::UpdateMask() {
  // Comes before the early return because the translucent look needs the call too: there it drops
  // the grip.
  PlaceHoleGrip();
  if (!m_shaped)
    return;
  setMask(QRegion(rect()).subtracted(QRegion(HoleOf(rect()))));
}

void TSelectionFrame::PlaceHoleGrip() {
  if (!m_shaped) {
    m_holeGrip.reset();
    return;
  }
  // Not before the window manager has mapped the frame: requests of ours
  // between the frame's show and its mapping let the manager report it at
  // the wrong place.
  if (!m_exposed && !m_holeGrip)
    return;
  if (!m_holeGrip)
    m_holeGrip = std::make_unique<TFrameHoleGrip>(
        this, [this](QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                     Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
          HoleMouse(type, global, button, buttons, modifiers);
        });
  // The grip is placed in screen coordinates, hence geometry(); the mask uses rect(), which starts
  // at the widget's own corner. Once created, the grip is kept while the frame is hidden and is
  // only told not to show.
  const QRect hole = HoleOf(geometry());
  m_holeGrip->Place(hole, isVisible() && m_exposed);
}

bool TSelectionFrame::CompositorRunning() {
  xcb_connection_t *c = XConnection();
  // Without X11 the answer is true, so ApplyLook chooses opacity; a failed atom request below
  // gives false and so the shaped band, whose hole needs no compositor.
  if (!c)
    return true;
  // The manager of screen 0 owns _NET_WM_CM_S0 (one screen per display here).
  const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S0");
  xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
  if (!atom)
    return false;
  xcb_get_selection_owner_reply_t *owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
  const bool running = owner && owner->owner != XCB_NONE;
  // xcb hands its replies over to the caller, to be released with free; a null owner is fine here.
  free(owner);
  free(atom);
  return running;
}

QImage TSelectionFrame::ScreenCopy(const QRect &rect) {
  QScreen *screen = QGuiApplication::screenAt(rect.center());
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (!screen)
    return QImage();
  // grabWindow counts from the screen's own corner. On a screen that starts at x = 1920, a rect at
  // x = 2000 is grabbed at 80.
  const QPoint origin = screen->geometry().topLeft();
  return screen
      ->grabWindow(0, rect.x() - origin.x(), rect.y() - origin.y(), rect.width(), rect.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

void TSelectionFrame::SyncWithServer() {
  xcb_connection_t *c = XConnection();
  if (!c)
    return;
  // A round trip: every request sent before it has been handled.
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

TFrameZone TSelectionFrame::FrameMouseMove(Qt::MouseButtons buttons,
                                           Qt::KeyboardModifiers modifiers, int x, int y) {
  const TFrameZone zone = FrameZoneAt(x, y, width(), height());
  setCursor(CursorOf(zone));
  // Hovering passes NoButton and so ends here with just the cursor set. A held Ctrl or a second
  // button also keeps the drag from starting.
  if (buttons != Qt::LeftButton || modifiers != Qt::NoModifier || zone == TFrameZone::None)
    return zone;
  QWindow *w = windowHandle();
  // Both calls return false where the platform cannot do it. When they succeed, m_dragZone stays
  // None, so mouseMoveEvent does not move the frame a second time.
  const bool bySystem =
      w && (zone == TFrameZone::Move ? w->startSystemMove() : w->startSystemResize(EdgesOf(zone)));
  if (!bySystem)
    BeginOwnDrag(zone, QCursor::pos());
  return zone;
}

// Remembers the pointer and the geometry at the press. DragTo works from these each time rather
// than from the last step, so a drag held at the minimum size follows the pointer again when it
// comes back.
void TSelectionFrame::BeginOwnDrag(TFrameZone zone, const QPoint &global) {
  m_dragZone = zone;
  m_dragStart = global;
  m_dragGeometry = geometry();
}

void TSelectionFrame::HoleMouse(QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                                Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  switch (type) {
  case QEvent::MouseButtonPress:
    // Our own drag, not the window manager's: Qt saw no press on the frame
    // itself, so it would hand the manager a stale starting point.
    if (button == Qt::LeftButton && buttons == Qt::LeftButton && modifiers == Qt::NoModifier)
      BeginOwnDrag(TFrameZone::Move, global);
    break;
  case QEvent::MouseMove:
    // The zone is None unless a plain left press began the drag, so moves after a press with Ctrl
    // held do nothing.
    if (m_dragZone != TFrameZone::None && (buttons & Qt::LeftButton))
      DragTo(global);
    break;
  case QEvent::MouseButtonRelease:
    if (button == Qt::LeftButton)
      m_dragZone = TFrameZone::None;
    break;
  default:
    break;
  }
}

void TSelectionFrame::mousePressEvent(QMouseEvent *event) {
  if (event->button() == Qt::LeftButton)
    FrameMouseMove(event->buttons(), event->modifiers(), event->position().toPoint().x(),
                   event->position().toPoint().y());
}

void TSelectionFrame::mouseMoveEvent(QMouseEvent *event) {
  if (m_dragZone != TFrameZone::None && (event->buttons() & Qt::LeftButton)) {
    DragTo(event->globalPosition().toPoint());
    return;
  }
  const QPoint p = event->position().toPoint();
  // Only hovering sets the cursor; the press starts moving or sizing.
  FrameMouseMove(Qt::NoButton, event->modifiers(), p.x(), p.y());
}

void TSelectionFrame::mouseReleaseEvent(QMouseEvent *) {
  m_dragZone = TFrameZone::None;
}

void TSelectionFrame::DragTo(const QPoint &global) {
  const QPoint d = global - m_dragStart;
  QRect g = m_dragGeometry;
  if (m_dragZone == TFrameZone::Move) {
    g.translate(d);
  } else {
    const Qt::Edges edges = EdgesOf(m_dragZone);
    const QSize least = minimumSize();
    // The moved edge stops short of the fixed one. With left 100, right 299 and a minimum width of
    // 40, a pull of 250 to the right gives min(350, 259) = 259. Without the limit, setGeometry
    // would enforce the minimum width from the new left edge and push the right edge along.
    if (edges & Qt::LeftEdge)
      g.setLeft(qMin(g.left() + d.x(), g.right() - least.width()));
    if (edges & Qt::RightEdge)
      g.setRight(qMax(g.right() + d.x(), g.left() + least.width()));
    if (edges & Qt::TopEdge)
      g.setTop(qMin(g.top() + d.y(), g.bottom() - least.height()));
    if (edges & Qt::BottomEdge)
      g.setBottom(qMax(g.bottom() + d.y(), g.top() + least.height()));
  }
  setGeometry(g);
}

void TSelectionFrame::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  UpdateMask();
}

void TSelectionFrame::moveEvent(QMoveEvent *event) {
  QWidget::moveEvent(event);
  // The mask moves with the window, but the grip is a window of its own and must be placed again.
  PlaceHoleGrip();
}

void TSelectionFrame::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  m_dragZone = TFrameZone::None;
  // Cleared before PlaceHoleGrip, which then hides the grip, and it stays hidden after the next
  // show until the frame is painted.
  m_exposed = false;
  PlaceHoleGrip();
}

void TSelectionFrame::paintEvent(QPaintEvent *event) {
  QWidget::paintEvent(event);
  // The first paint follows the window manager's mapping of the frame (which
  // may also have stacked it over the grip).
  if (!m_exposed) {
    // Has to be set first: PlaceHoleGrip creates no grip and shows none while it is false.
    m_exposed = true;
    PlaceHoleGrip();
  } else if (m_holeGrip) {
    m_holeGrip->Restack();
  }
}

void TSelectionFrame::enterEvent(QEnterEvent *event) {
  QWidget::enterEvent(event);
  if (m_holeGrip)
    m_holeGrip->Restack();
}
