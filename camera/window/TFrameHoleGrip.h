// An input-only X window over the hole of the shaped selection frame. X hands
// the pointer to a window only inside its shape, so without it a press in
// the hole reaches whatever lies below; an input-only window draws nothing,
// so the hole still shows what is below and no screen copy ever holds it.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QEvent>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <functional>

class TFrameHoleGrip final : public QAbstractNativeEventFilter {
public:
  // Gets the grip's pointer events in screen coordinates: press, move and
  // release, the button that changed and those held, and the modifiers.
  using Handler = std::function<void(QEvent::Type, const QPoint &global, Qt::MouseButton,
                                     Qt::MouseButtons, Qt::KeyboardModifiers)>;

  // The grip of frame's hole (a top-level native window); nothing off X11.
  TFrameHoleGrip(QWidget *frame, Handler handler);
  ~TFrameHoleGrip() override;
  TFrameHoleGrip(const TFrameHoleGrip &) = delete;
  TFrameHoleGrip &operator=(const TFrameHoleGrip &) = delete;

  // Covers hole (screen coordinates) while shown, stacked right above the
  // frame so windows above the frame stay above it too; hides it otherwise.
  void Place(const QRect &hole, bool shown);
  // Stacks the grip right above the frame again (the window manager may
  // have restacked the frame since).
  void Restack();
  // The X window, 0 before it was first shown or off X11.
  quint32 Window() const { return m_window; }

  bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
  QWidget *m_frame;
  Handler m_handler;
  quint32 m_window = 0;
  bool m_mapped = false;
};
