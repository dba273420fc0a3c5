/*
 * Pure decision functions for the window: each takes the state it needs as arguments and returns a
 * verdict, a layout or a rectangle, so callers carry out the result themselves. Nothing is kept
 * between calls. The only outside state read is the file system, when a dialog's start folder is
 * checked; the only argument changed is the URL history.
 */
#include "WindowRules.h"

#include <algorithm>

#include "PlatFs.h"
#include "PlayerSettings.h"
#include "UFile.h"
#include "UHttp.h"
#include "UPublic.h"

namespace {

bool IsCsf(const QString &file) {
  return AsciiUpper(file).endsWith(QStringLiteral(".CSF"));
}

} // namespace

TKeyCommand KeyCommand(int key, Qt::KeyboardModifiers modifiers, const TKeyState &state) {
  // The keypad's Enter arrives with KeypadModifier set, so without this mask Ctrl+Enter there
  // would fail the exact comparison below. Ctrl+Shift+Enter still gives None.
  const Qt::KeyboardModifiers mods =
      modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  switch (key) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return mods == Qt::ControlModifier ? TKeyCommand::ToggleFullScreen : TKeyCommand::None;
  case Qt::Key_Escape:
    return state.FullScreen ? TKeyCommand::LeaveFullScreen : TKeyCommand::None;
  case Qt::Key_Space:
    // Both actions enabled gives no clear choice, so the key is swallowed. With neither enabled, a
    // current file still leads to Play.
    if (!state.HasCurrentFile || (state.PlayEnabled && state.PauseEnabled))
      return TKeyCommand::Swallow;
    return state.PauseEnabled ? TKeyCommand::Pause : TKeyCommand::Play;
  case Qt::Key_PageUp:
    return TKeyCommand::Prev;
  case Qt::Key_PageDown:
    return TKeyCommand::Next;
  default:
    return TKeyCommand::None;
  }
}

bool VideoModeAllowed(TSourceKind sourceKind, const QString &currentFile, int graphState,
                      bool hasVideoSize) {
  // Only a file source needs a name; a device passes with an empty one.
  if (sourceKind == TSourceKind::File && currentFile.isEmpty())
    return false;
  if (graphState != gsPaused && graphState != gsPlaying)
    return false;
  return hasVideoSize && !IsCsf(currentFile);
}

bool FullScreenOffered(const QString &currentFile) {
  return !IsCsf(currentFile);
}

bool MinFormAllowed(bool starting, int graphState, bool checked) {
  return starting || graphState == gsPlaying || graphState == gsPaused || checked;
}

std::optional<bool> TopMost(int mode, int graphState) {
  switch (mode) {
  case tmNever:
    return false;
  case tmAlways:
    return true;
  case tmWhilePlaying:
    return graphState == gsPlaying;
  default:
    return std::nullopt;
  }
}

TVideoPopupState VideoPopupState(bool fullScreen, bool minForm, const QString &currentFile) {
  TVideoPopupState s;
  // Returns before FullScreenEnabled is set, so the action keeps its state.
  if (fullScreen) {
    s.ExitVisible = true;
    s.MinFormEnabled = false;
    s.PlayListEnabled = false;
    return s;
  }
  s.FullScreenEnabled = FullScreenOffered(currentFile);
  s.ExitVisible = minForm;
  return s;
}

TMinFormLayout MinFormLayout(bool on, const TMinFormKeep &keep, bool skinActive) {
  TMinFormLayout l;
  if (!on)
    return l;
  if (!keep.MenuBar && !skinActive) {
    l.MenuAndCaption = false;
    l.InfoBarFileName = true;
  }
  l.ControlBar = keep.ControlBar;
  l.TrackBar = keep.TrackBar;
  l.StatusBar = keep.StatusBar;
  return l;
}

void AddUrlToHistory(QStringList &history, const QString &typed, bool accepted) {
  const QString text = typed.trimmed();
  // A text already listed stays at its old place; it is not moved to the top.
  if (!accepted || text.isEmpty() || TextInList(text, history))
    return;
  history.prepend(text);
}

QRect ClampToScreens(const QRect &stored, const QList<QRect> &available, const QSize &fallback) {
  if (available.isEmpty())
    return stored;
  // Sizes beyond any screen are cut before any arithmetic, so nothing overflows.
  constexpr int cap = 1 << 20;
  int w = stored.width() > 0 ? std::min(stored.width(), cap) : fallback.width();
  int h = stored.height() > 0 ? std::min(stored.height(), cap) : fallback.height();
  // With positions and stored sizes within 1048576 either way, their sums stay far inside int.
  const int x = std::clamp(stored.x(), -cap, cap), y = std::clamp(stored.y(), -cap, cap);
  const QRect probe(x, y, w, h);
  // The screen that shows most of it; none: the first.
  QRect screen = available.first();
  qint64 best = 0;
  for (const QRect &s : available) {
    const QRect overlap = s.intersected(probe);
    const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
    // Strictly greater, so on equal areas the earlier screen wins.
    if (area > best) {
      best = area;
      screen = s;
    }
  }
  // Size is cut before position: otherwise the upper bounds below could fall under the lower ones,
  // which std::clamp forbids. On a 1920x1080 screen at 0,0, a stored 800x600 at 1800,900 moves to
  // 1120,480.
  w = std::min(w, screen.width());
  h = std::min(h, screen.height());
  const int left = std::clamp(x, screen.left(), screen.left() + screen.width() - w);
  const int top = std::clamp(y, screen.top(), screen.top() + screen.height() - h);
  return QRect(left, top, w, h);
}

QString DialogStartFolder(const QString &currentFile, const QString &lastFolder) {
  if (!currentFile.isEmpty() && !IsWebAddress(currentFile)) {
    const QString folder = FolderOf(currentFile);
    if (!folder.isEmpty() && plat::IsFolder(folder))
      return folder;
  }
  return !lastFolder.isEmpty() && plat::IsFolder(lastFolder) ? lastFolder : QString();
}
