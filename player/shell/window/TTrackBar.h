// A horizontal bar (position or volume) that reports the mouse with the
// pointer's x in its own pixels, as the main window's handlers need them.
#pragma once

#include <QSlider>

class TTrackBar final : public QSlider {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TTrackBar)

public:
  explicit TTrackBar(QWidget *parent = nullptr);
  // The volume bar "tbVolume" of a toolbar: 0..255 in steps of 25.
  static TTrackBar *NewVolumeBar(QWidget *parent);

  // When off, a click beside the thumb moves nothing by itself: the owner
  // jumps to the clicked point on release (the position bar). On: the usual
  // page step (the volume bar).
  void SetPageOnClick(bool on) { m_pageOnClick = on; }

signals:
  void MouseDown(int x);
  void MouseUp(int x);
  // Also without a button held (hover).
  void MouseMove(int x);

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  // The wheel belongs to the window (it steps the volume).
  void wheelEvent(QWheelEvent *event) override;

private:
  bool m_pageOnClick = true;
};
