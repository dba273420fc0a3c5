/*
 * Keeps an input-only X window over the frame's hole and turns its pointer events into handler
 * calls. Place creates that window on first use, then moves, maps or unmaps it, and ends in
 * Restack, which puts it just above the frame's top-level window. Events come back through the
 * application's native event filter, which picks them out by window id. Geometry goes to X in
 * native pixels and returns to the handler divided by the same device pixel ratio.
 */
#include "TFrameHoleGrip.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <xcb/xcb.h>

namespace {

// Null without an application object or on another platform; callers test for that before any X
// call.
xcb_connection_t *XConnection() {
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The child of the root that holds window (the window manager's frame of
// it, or the window itself), XCB_NONE when the server does not answer.
xcb_window_t TopLevelOf(xcb_connection_t *c, xcb_window_t window) {
  // Each step up is a round trip to the server; the bound ends the walk after 16 levels, and the
  // caller then leaves the stacking alone.
  for (int depth = 0; depth < 16; ++depth) {
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!tree)
      return XCB_NONE;
    const xcb_window_t parent = tree->parent, root = tree->root;
    free(tree);
    if (parent == root || parent == XCB_NONE)
      return window;
    window = parent;
  }
  return XCB_NONE;
}

Qt::KeyboardModifiers ModifiersOf(uint16_t state) {
  Qt::KeyboardModifiers m;
  if (state & XCB_MOD_MASK_SHIFT)
    m |= Qt::ShiftModifier;
  if (state & XCB_MOD_MASK_CONTROL)
    m |= Qt::ControlModifier;
  if (state & XCB_MOD_MASK_1)
    m |= Qt::AltModifier;
  if (state & XCB_MOD_MASK_4)
    m |= Qt::MetaModifier;
  return m;
}

// The buttons held before the event (X reports the state before it).
Qt::MouseButtons ButtonsOf(uint16_t state) {
  Qt::MouseButtons b;
  if (state & XCB_BUTTON_MASK_1)
    b |= Qt::LeftButton;
  if (state & XCB_BUTTON_MASK_2)
    b |= Qt::MiddleButton;
  if (state & XCB_BUTTON_MASK_3)
    b |= Qt::RightButton;
  return b;
}

// X also reports wheel steps as buttons, from 4 up; these give NoButton, yet the handler is still
// called for them.
Qt::MouseButton ButtonOf(xcb_button_t detail) {
  switch (detail) {
  case 1:
    return Qt::LeftButton;
  case 2:
    return Qt::MiddleButton;
  case 3:
    return Qt::RightButton;
  default:
    return Qt::NoButton;
  }
}

// The four-arrow cursor of the X cursor font, as the frame's inside shows.
xcb_cursor_t MoveCursor(xcb_connection_t *c) {
  constexpr uint16_t kFleur = 52;
  const xcb_font_t font = xcb_generate_id(c);
  const char name[] = "cursor";
  xcb_open_font(c, font, sizeof name - 1, name);
  const xcb_cursor_t cursor = xcb_generate_id(c);
  // In the cursor font the glyph after a shape is its mask, hence 52 and 53; the colours are black
  // on white.
  xcb_create_glyph_cursor(c, cursor, font, font, kFleur, kFleur + 1, 0, 0, 0, 0xffff, 0xffff,
                          0xffff);
  xcb_close_font(c, font);
  return cursor;
}

} // namespace

TFrameHoleGrip::TFrameHoleGrip(QWidget *frame, Handler handler)
    : m_frame(frame), m_handler(std::move(handler)) {
  if (XConnection())
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TFrameHoleGrip::~TFrameHoleGrip() {
  xcb_connection_t *c = XConnection();
  if (!c)
    return;
  QCoreApplication::instance()->removeNativeEventFilter(this);
  if (m_window) {
    xcb_destroy_window(c, m_window);
    xcb_flush(c);
  }
}

void TFrameHoleGrip::Place(const QRect &hole, bool shown) {
  xcb_connection_t *c = XConnection();
  if (!c)
    return;
  // X refuses windows of zero width or height, so an empty hole counts as hidden.
  shown = shown && !hole.isEmpty();
  if (!shown) {
    if (m_mapped) {
      xcb_unmap_window(c, m_window);
      xcb_flush(c);
    }
    m_mapped = false;
    return;
  }
  const qreal dpr = m_frame->devicePixelRatioF();
  // With a ratio of 2, a hole at (10, 20) of 100 × 50 becomes (20, 40) of 200 × 100.
  const QRect native(hole.topLeft() * dpr, hole.size() * dpr);
  if (!m_window) {
    // Asked only for the root of the frame's screen, which becomes the grip's parent.
    xcb_get_geometry_reply_t *g =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(m_frame->winId())), nullptr);
    if (!g)
      return;
    const xcb_window_t root = g->root;
    free(g);
    m_window = xcb_generate_id(c);
    const xcb_cursor_t cursor = MoveCursor(c);
    // Not managed by the window manager: no frame, no focus, no taskbar entry.
    const uint32_t values[] = {1,
                               XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                   XCB_EVENT_MASK_POINTER_MOTION,
                               cursor};
    // The values must stand in the order of their mask bits, and an input-only window needs depth
    // 0 and no border.
    xcb_create_window(c, 0, m_window, root, int16_t(native.x()), int16_t(native.y()),
                      uint16_t(native.width()), uint16_t(native.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
    // The server keeps the cursor for as long as the window uses it.
    xcb_free_cursor(c, cursor);
  } else {
    const uint32_t values[] = {uint32_t(native.x()), uint32_t(native.y()), uint32_t(native.width()),
                               uint32_t(native.height())};
    xcb_configure_window(c, m_window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
  }
  if (!m_mapped) {
    xcb_map_window(c, m_window);
    m_mapped = true;
  }
  Restack();
}

void TFrameHoleGrip::Restack() {
  xcb_connection_t *c = XConnection();
  if (!c || !m_mapped)
    return;
  // X accepts only a sibling here. Under a reparenting window manager the frame's own window is no
  // child of the root, so its outermost ancestor is used.
  const xcb_window_t top = TopLevelOf(c, xcb_window_t(m_frame->winId()));
  if (top == XCB_NONE)
    return;
  const uint32_t values[] = {top, XCB_STACK_MODE_ABOVE};
  xcb_configure_window(c, m_window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                       values);
  xcb_flush(c);
}

bool TFrameHoleGrip::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
  if (!m_window || eventType != "xcb_generic_event_t")
    return false;
  auto *event = static_cast<xcb_generic_event_t *>(message);
  const qreal dpr = m_frame->devicePixelRatioF();
  // The top bit only marks events sent by another client; without the mask those would match no
  // case.
  switch (event->response_type & 0x7f) {
  case XCB_BUTTON_PRESS:
  case XCB_BUTTON_RELEASE: {
    // Press and release share one layout.
    auto *e = reinterpret_cast<xcb_button_press_event_t *>(event);
    if (e->event != m_window)
      return false;
    const bool press = (event->response_type & 0x7f) == XCB_BUTTON_PRESS;
    const Qt::MouseButton button = ButtonOf(e->detail);
    Qt::MouseButtons held = ButtonsOf(e->state);
    // A left press arrives with no button in its state and gives Left; its release arrives with
    // Left and gives none, as Qt reports them.
    held = press ? held | button : held & ~Qt::MouseButtons(button);
    m_handler(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease,
              QPoint(e->root_x, e->root_y) / dpr, button, held, ModifiersOf(e->state));
    return true;
  }
  case XCB_MOTION_NOTIFY: {
    auto *e = reinterpret_cast<xcb_motion_notify_event_t *>(event);
    if (e->event != m_window)
      return false;
    m_handler(QEvent::MouseMove, QPoint(e->root_x, e->root_y) / dpr, Qt::NoButton,
              ButtonsOf(e->state), ModifiersOf(e->state));
    return true;
  }
  default:
    return false;
  }
}
