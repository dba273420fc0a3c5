// The blue frame over a free rectangle of the screen: borderless, above every
// window, never taking the focus. Its edges size it and its inside moves it,
// through the window manager where it offers that.
#pragma once

#include "UCamera.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

class TSelectionFrame final : public QWidget {
  Q_OBJECT

public:
  TSelectionFrame();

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

private:
  void UpdateMask();
  // Moving or sizing by the pointer where the window manager does not.
  void DragTo(const QPoint &global);

  bool m_shaped = false;
  TFrameZone m_dragZone = TFrameZone::None;
  QPoint m_dragStart;
  QRect m_dragGeometry;
};
