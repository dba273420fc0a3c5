// A window of the platform's own over a widget, for a pipeline that draws
// the live picture into it itself (an X video sink given its id): no frame
// passes through the window thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

class QWidget;

// The window covers the widget exactly and follows it: resized, moved
// within its window, or moved into another top-level window (full screen)
// and back. The pointer goes through it to the widget. It shows only while
// asked to and while the widget is visible.
class TLiveOverlay final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TLiveOverlay)

public:
  // A child of widget (goes with it).
  explicit TLiveOverlay(QWidget &widget);
  ~TLiveOverlay() override;

  // The X window's id for the video sink; 0 off X11 (no overlay there).
  quintptr WindowId() const { return m_id; }
  void SetShown(bool shown);
  bool Shown() const { return m_shown; }

signals:
  // The window changed size or place, or was uncovered: the picture is to
  // be drawn again.
  void Exposed();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void Watch();
  void Follow();

  QWidget &m_widget;
  QPointer<QWindow> m_window; // a child of the widget's top-level window
  QList<QPointer<QWidget>> m_watched;
  quintptr m_id = 0;
  bool m_shown = false;
};
