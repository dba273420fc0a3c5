// The decisions of the main window's modes, keys, menus and placement, kept
// apart from the widgets so they can be tested without a display.
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <Qt>
#include <optional>

#include "PlaybackRules.h"

// What the key map does with one key press.
enum class TKeyCommand {
  None,    // the key is left to the focused control
  Swallow, // nothing happens, and the control does not see the key
  ToggleFullScreen,
  LeaveFullScreen,
  Pause, // stay-on-top dropped first, then pause
  Play,
  Prev,
  Next,
};

struct TKeyState {
  bool FullScreen = false; // the video fills a monitor
  bool HasCurrentFile = false;
  bool PlayEnabled = false, PauseEnabled = false;
};

// The key map of the main window, also for keys pressed in the mini bar and
// the full-screen video. Enter counts both Return and the keypad's Enter;
// the keypad modifier is ignored. Space is always kept from the focused
// control, so a focused button is not clicked as well.
TKeyCommand KeyCommand(int key, Qt::KeyboardModifiers modifiers, const TKeyState &state);

// Full screen and desktop play need an open medium with a picture: a device,
// or a named file; a graph that is paused or playing; a video size; and no
// ".CSF" file (it draws in a window of its own).
bool VideoModeAllowed(TSourceKind sourceKind, const QString &currentFile, int graphState,
                      bool hasVideoSize);
// Whether full screen may be offered in the menus (".CSF" files cannot).
bool FullScreenOffered(const QString &currentFile);
// The minimal interface is entered only at start-up or with a medium open,
// and can always be left.
bool MinFormAllowed(bool starting, int graphState, bool checked);

// Whether the window is kept above others: never, always, or while the graph
// plays (TTopMode); nullopt for any other mode (nothing changes).
std::optional<bool> TopMost(int mode, int graphState);

// States of the video context menu's items before it opens.
struct TVideoPopupState {
  bool ExitVisible = false;
  bool MinFormEnabled = true, PlayListEnabled = true;
  // nullopt: the full-screen action keeps its enabled state.
  std::optional<bool> FullScreenEnabled;
};
TVideoPopupState VideoPopupState(bool fullScreen, bool minForm, const QString &currentFile);

// Which bars the minimal interface keeps; all false hides every one of them.
struct TMinFormKeep {
  bool MenuBar = false, ControlBar = false, TrackBar = false, StatusBar = false;
};
struct TMinFormLayout {
  bool MenuAndCaption = true; // the menu bar and the window caption
  bool ControlBar = true, TrackBar = true, StatusBar = true;
  bool InfoBarFileName = false; // SetInfoBarLayout(on)
};
// The layout of the window with the minimal interface on or off. A skin keeps
// menu and caption (it draws them itself).
TMinFormLayout MinFormLayout(bool on, const TMinFormKeep &keep, bool skinActive);

// The URL history of the open-URL dialog: on OK a trimmed, non-empty text
// not yet listed (ASCII case ignored) goes to the top.
void AddUrlToHistory(QStringList &history, const QString &typed, bool accepted);

// Where the open and list dialogs start: the folder of the current file
// (not of a web address), else the last folder a dialog was confirmed in;
// empty when neither folder exists (the dialog's own start).
QString DialogStartFolder(const QString &currentFile, const QString &lastFolder);

// A stored window rectangle made to fit a connected screen: the screen that
// holds most of it (or the first), the stored size kept when it fits, else
// cut to the screen; the position moved inside. Sizes of 0 or less become
// fallback's. No screens: the rectangle as it is.
QRect ClampToScreens(const QRect &stored, const QList<QRect> &available, const QSize &fallback);
