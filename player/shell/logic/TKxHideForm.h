// Docking at a screen edge and hiding there, for any window: the decisions
// and the geometry, without widgets. A host adapter (TKxHideFormHost for a
// QWidget) gives it the window's bounds, the pointer and the monitor, and
// feeds it the window's moves and the pointer entering and leaving.
#pragma once

#include <QPoint>
#include <QRect>
#include <functional>

#include "TResult.h"

enum TDockPos { dpNone, dpTop, dpLeft, dpRight, dpBottom };
enum TDockKind { dkTop = 1, dkLeft = 2, dkRight = 4, dkBottom = 8 };
using TDockKinds = int; // a set of TDockKind
using TDockEvent = std::function<void(TDockPos nDockPos)>;

// Left, top, right and bottom as the docking rules count them: right and
// bottom lie one past the window.
struct TEdges {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TEdges &) const = default;
  static TEdges Of(const QRect &r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  }
  QRect ToRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
  // A point on the right or bottom border is outside.
  bool Contains(QPoint p) const {
    return p.x() >= Left && p.x() < Right && p.y() >= Top && p.y() < Bottom;
  }
};

class TDockHost {
public:
  virtual ~TDockHost() = default;
  virtual QRect Bounds() const = 0;        // the window's frame in global coordinates
  virtual void MoveTo(QPoint topLeft) = 0; // a move made by the program
  virtual QPoint Cursor() const = 0;       // the pointer, global
  virtual QRect Monitor() const = 0;       // the monitor the window is on, with its offset
  virtual void SetTopMost(bool on) = 0;    // without moving or sizing
};

class TKxHideForm {
public:
  // host null: "未找到主窗体".
  explicit TKxHideForm(TDockHost &host);
  ~TKxHideForm();
  TKxHideForm(const TKxHideForm &) = delete;
  TKxHideForm &operator=(const TKxHideForm &) = delete;

  TDockPos DockPos() const { return m_dockPos; }
  void SetDockPos(TDockPos pos) { m_dockPos = pos; }
  TDockKinds DockType() const { return m_dockType; }
  void SetDockType(TDockKinds kinds) { m_dockType = kinds; }
  bool AutoDock() const { return m_autoDock; }
  void SetAutoDock(bool on);
  bool AlwaysTop() const { return m_alwaysTop; }
  void SetAlwaysTop(bool on);
  int EdgeSpace() const { return m_edgeSpace; }
  // Out of range is refused and changes nothing.
  TStatus SetEdgeSpace(int pixels); // 1..50, else "请填写1-50以内的数字"
  int ValidSpace() const { return m_validSpace; }
  TStatus SetValidSpace(int pixels); // 3..50, else "请填写3-50以内的数字"
  TDockEvent DockEvent, OnHideForm, OnShowForm;

  void SetFormHide();
  void SetFormShow();
  bool Hidden() const { return m_hidden; }
  TEdges FormRect() const { return m_formRect; }

  // Host events while AutoDock is on. A user drag proposes proposed: the
  // snapped rectangle comes back.
  QRect Moving(const QRect &proposed);
  void MouseEnter();
  void MouseLeave();

  // The snap of one proposed rectangle on a W x H monitor (local
  // coordinates); dockPos gets the edge it docks at.
  static TEdges Snap(TEdges r, TEdges formRect, int width, int height, int validSpace,
                     TDockKinds kinds, TDockPos &dockPos);

private:
  TDockHost *m_host;
  TDockPos m_dockPos = dpNone;
  TDockKinds m_dockType = 0;
  bool m_autoDock = false, m_alwaysTop = false, m_hidden = false;
  int m_edgeSpace = 1, m_validSpace = 3;
  TEdges m_formRect;
};
