// The widget that shows a media graph's video: the latest frame, letter-boxed
// on black, with the pointer hidden after a spell without mouse activity.
// The window tells its graph the size it shows, so frames come at that size
// and are painted as they are; a frame of another size (one still on its
// way, or one set directly) is scaled to fit.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class TMediaGraph;

// Mouse, wheel and drop events are not handled here but forwarded as
// signals, so the owning window keeps its own handlers for them.
class TVideoWindow final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TVideoWindow)

public:
  explicit TVideoWindow(QWidget *parent = nullptr);
  ~TVideoWindow() override;

  // Shows the frames of graph (nullptr detaches; the graph it leaves goes
  // back to the medium's own size). The window does not own it.
  void SetGraph(TMediaGraph *graph);
  // The size the picture is shown at, in device pixels.
  QSize ShownSize() const;

  // The frame currently shown (null when none), for still pictures.
  QImage GrabFrame() const { return m_frame; }
  // Forgets the shown frame and paints black.
  void ClearFrame();

  // Milliseconds without mouse activity before the pointer hides; 0 never hides.
  void SetAutoHideCursor(int ms);
  int AutoHideCursor() const { return m_hideMs; }
  // Whether the pointer is hidden right now.
  bool CursorHidden() const { return m_cursorHidden; }

  // The rectangle inside area where a picture of size frame is drawn: as large
  // as fits, aspect kept, centred (letter-box). Empty for an empty frame or area.
  static QRect LetterBoxRect(const QSize &frame, const QRect &area);

public slots:
  // Shows frame (called by the graph's FrameReady, or directly).
  void SetFrame(const QImage &frame);

signals:
  // The size the picture is shown at changed (device pixels), for sources
  // of frames other than the graph (the live picture).
  void ShownSizeChanged(const QSize &size);
  // Positions are global screen coordinates.
  void MousePressed(Qt::MouseButton button, QPoint globalPos);
  void MouseReleased(Qt::MouseButton button, QPoint globalPos);
  void MouseMoved(QPoint globalPos, Qt::MouseButtons buttons);
  void MouseDoubleClicked(Qt::MouseButton button, QPoint globalPos);
  // angleDelta().y() of the wheel event (positive: forward).
  void WheelTurned(int delta);
  // Dropped files or URLs in drop order: local files as paths, the rest as URLs.
  void FilesDropped(const QStringList &names);

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  // Where the current frame is painted, and whether as it is (no scaling).
  QRectF PictureRect() const;
  bool AsItIs() const;
  void ShowCursorAgain();
  void HideCursorNow();

  QPointer<TMediaGraph> m_graph; // told the shown size as the window resizes
  QImage m_frame;
  QTimer m_hideTimer;
  int m_hideMs = 3000;
  bool m_cursorHidden = false;
};
