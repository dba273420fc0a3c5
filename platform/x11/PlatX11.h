// Window-manager states of our own top-level windows on X11, changed in
// place (no re-created native window, position and size kept) by the client
// messages the window manager understands (_NET_WM_STATE and kin). Elsewhere (Wayland, the
// offscreen platform) every call returns false and changes nothing.
#pragma once

class QWindow;

namespace platx11 {

// Whether the application talks to an X server.
bool Available();

// _NET_WM_STATE_ABOVE: kept above other windows. The wish is kept with the
// window and given again each time it is mapped (Qt writes the states anew
// at every show).
bool SetAbove(QWindow *window, bool on);
// _NET_WM_STATE_BELOW: kept below other windows (the video standing in for
// the wallpaper).
bool SetBelow(QWindow *window, bool on);
// _NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER.
bool SetSkipTaskbar(QWindow *window, bool on);

} // namespace platx11
