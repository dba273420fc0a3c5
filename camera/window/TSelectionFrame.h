// The blue frame over a free rectangle of the screen: borderless, above every
// window, never taking the focus. Its edges size it and its inside moves it,
// through the window manager where it offers that. Without a compositing
// manager it is shaped to its band, and an input-only grip over the hole
// keeps the inside movable.
#pragma once

#include "UCamera.h"

#include <QEvent>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <memory>

class TFrameHoleGrip;

class TSelectionFrame final : public QWidget {
  Q_OBJECT

public:
  TSelectionFrame();
  ~TSelectionFrame() override;

  // Sets the frame's look again: blue, translucent where a compositing
  // manager runs, otherwise shaped to its border band so the area inside
  // stays visible.
  void ApplyLook();
  // The mouse handler: sets the zone's cursor and, with the left button
  // alone held, starts moving or sizing. Returns the zone.
  TFrameZone FrameMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x,
                            int y);
  // Whether the look is the shaped band (no compositing manager).
  bool Shaped() const { return m_shaped; }
  // The input-only X window that takes the pointer in the shaped band's
  // hole; 0 while there is none.
  quint32 HoleGripWindow() const;

  // Whether a compositing manager owns the screen's _NET_WM_CM_S selection
  // (true off X11, where window opacity is the way).
  static bool CompositorRunning();
  // Flushes our requests to the X server and waits until it has done them.
  static void SyncWithServer();
  // The screen's pixels under rect (screen coordinates); null when no
  // screen shows it.
  static QImage ScreenCopy(const QRect &rect);

protected:
  void mouseMoveEvent(QMouseEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void moveEvent(QMoveEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void enterEvent(QEnterEvent *event) override;

private:
  void UpdateMask();
  // Puts the hole's grip over the hole while the shaped frame is shown.
  void PlaceHoleGrip();
  // The grip's pointer: the inside moves the frame, as on the band.
  void HoleMouse(QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                 Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
  void BeginOwnDrag(TFrameZone zone, const QPoint &global);
  // Moving or sizing by the pointer where the window manager does not.
  void DragTo(const QPoint &global);

  bool m_shaped = false;
  // Painted since it was last shown: the window manager has mapped it.
  bool m_exposed = false;
  std::unique_ptr<TFrameHoleGrip> m_holeGrip;
  TFrameZone m_dragZone = TFrameZone::None;
  QPoint m_dragStart;
  QRect m_dragGeometry;
};
