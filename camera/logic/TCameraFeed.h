// The live picture of one capture device: device source, the chosen format,
// conversion to RGB and an appsink. Frames are kept on the streaming thread
// and announced to the window thread, which fetches the newest one.
#pragma once

#include "TCaptureDevices.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <atomic>

struct _GstElement;
struct _GstBus;
struct _GstMessage;

class TCameraFeed final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TCameraFeed)

public:
  explicit TCameraFeed(QObject *parent = nullptr);
  ~TCameraFeed() override;

  // Builds and runs the pipeline of device in format (a null format lets the
  // device choose). False with LastError() set when it cannot run; a device
  // that then delivers no picture within FirstFrameTimeoutMs() reports
  // Failed.
  bool Start(const TCaptureDevice &device, const TCaptureFormat &format = {});
  // Stops and releases the pipeline; its frames go with it.
  void Stop();
  bool Running() const { return m_pipeline != nullptr; }
  TCaptureDevice Device() const { return m_device; }
  TCaptureFormat Format() const { return m_format; }

  // The newest frame (RGB888, the video's own size); null before the first.
  QImage LatestFrame() const;
  QString LastError() const { return m_error; }
  int FirstFrameTimeoutMs() const { return m_firstFrameTimer.interval(); }
  void SetFirstFrameTimeoutMs(int ms) { m_firstFrameTimer.setInterval(ms); }

signals:
  // A new frame is waiting (announced at most once until fetched).
  void FrameReady();
  // The running device stopped with an error, or never delivered a picture.
  void Failed(const QString &reason);

private:
  static int OnNewSample(struct _GstElement *sink, void *self);
  void FrameArrived(const QImage &frame);
  void BusMessage(struct _GstMessage *message);
  void Fail(const QString &reason);

  TCaptureDevice m_device;
  TCaptureFormat m_format;
  struct _GstElement *m_pipeline = nullptr;
  unsigned m_busWatch = 0;
  mutable QMutex m_lock;
  QImage m_frame;
  mutable std::atomic<bool> m_announced{false};
  std::atomic<bool> m_gotFrame{false};
  QTimer m_firstFrameTimer;
  QString m_error;
};
