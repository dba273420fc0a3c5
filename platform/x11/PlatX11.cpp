/*
 * Asks the window manager for window states and repeats the request when a window comes back on
 * screen. A setter goes through Keep, which stores the wish in the window's TStateKeeper and
 * applies it at once; if the window isn't mapped yet, the keeper's event filter applies it at the
 * next expose. Apply sends one client message for each wish that was ever made. The connection is
 * Qt's own, looked up at each use, and without it nothing is stored or sent.
 */
#include "PlatX11.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace platx11 {

namespace {

xcb_connection_t *Connection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    return nullptr;
  auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// Creates the name on the server if it is new, so XCB_ATOM_NONE means the request failed. Each
// call waits for a reply.
xcb_atom_t Atom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(r);
  return atom;
}

xcb_window_t RootOf(xcb_connection_t *c, xcb_window_t window) {
  xcb_query_tree_reply_t *r = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
  const xcb_window_t root = r ? r->root : xcb_window_t(XCB_WINDOW_NONE);
  free(r);
  return root;
}

bool Mapped(xcb_connection_t *c, xcb_window_t window) {
  xcb_get_window_attributes_reply_t *r =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
  const bool mapped = r && r->map_state != XCB_MAP_STATE_UNMAPPED;
  free(r);
  return mapped;
}

// The message the window manager acts on: add or remove up to two states.
bool SendState(xcb_connection_t *c, xcb_window_t window, bool on, xcb_atom_t first,
               xcb_atom_t second) {
  const xcb_window_t root = RootOf(c, window);
  const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
  if (root == XCB_WINDOW_NONE || state == XCB_ATOM_NONE || first == XCB_ATOM_NONE)
    return false;
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = state;
  ev.data.data32[0] = on ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
  ev.data.data32[1] = first;
  ev.data.data32[2] = second;
  ev.data.data32[3] = 1; // from a normal application
  // Sent to the root window with these masks, the event reaches the window manager, which decides;
  // true means sent, not granted.
  xcb_send_event(c, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char *>(&ev));
  xcb_flush(c);
  return true;
}

// The states a window should have; given again whenever it is exposed after
// a (re)map, because Qt rewrites _NET_WM_STATE of an unmapped window.
class TStateKeeper final : public QObject {
public:
  explicit TStateKeeper(QWindow *window) : QObject(window), m_window(window) {
    window->installEventFilter(this);
  }
  // Finds the keeper by dynamic_cast among the window's children, so a window has at most one; as
  // a child it is deleted with the window.
  static TStateKeeper *Of(QWindow *window) {
    for (QObject *child : window->children())
      if (auto *k = dynamic_cast<TStateKeeper *>(child))
        return k;
    return new TStateKeeper(window);
  }
  int above = -1, below = -1, skip = -1; // -1: never asked for
  void Apply() {
    xcb_connection_t *c = Connection();
    if (!c || !m_window || !m_window->handle())
      return;
    // winId() would create a native window if there were none, hence the handle check before it.
    const auto wid = xcb_window_t(m_window->winId());
    if (!Mapped(c, wid))
      return; // given at the next expose
    if (above >= 0)
      SendState(c, wid, above, Atom(c, "_NET_WM_STATE_ABOVE"), 0);
    if (below >= 0)
      SendState(c, wid, below, Atom(c, "_NET_WM_STATE_BELOW"), 0);
    if (skip >= 0)
      SendState(c, wid, skip, Atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                Atom(c, "_NET_WM_STATE_SKIP_PAGER"));
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == m_window) {
      // Hide rearms the filter, so that just the first expose after each show sends the states,
      // not every repaint.
      if (event->type() == QEvent::Hide)
        m_exposed = false;
      else if (event->type() == QEvent::Expose && m_window->isExposed() && !m_exposed) {
        m_exposed = true;
        Apply();
      }
    }
    return false;
  }

private:
  QPointer<QWindow> m_window;
  bool m_exposed = false;
};

// True means the wish is recorded, even for a window that is not mapped yet.
bool Keep(QWindow *window, int TStateKeeper::*field, bool on) {
  if (!window || !Connection())
    return false;
  TStateKeeper *k = TStateKeeper::Of(window);
  k->*field = on ? 1 : 0;
  k->Apply();
  return true;
}

} // namespace

bool Available() {
  return Connection() != nullptr;
}

bool SetAbove(QWindow *window, bool on) {
  return Keep(window, &TStateKeeper::above, on);
}

bool SetBelow(QWindow *window, bool on) {
  return Keep(window, &TStateKeeper::below, on);
}

bool SetSkipTaskbar(QWindow *window, bool on) {
  return Keep(window, &TStateKeeper::skip, on);
}

} // namespace platx11
