// The live picture of one capture device: device source, the chosen format,
// conversion to RGB and an appsink. Frames are kept on the streaming thread
// and announced to the window thread, which fetches the newest one.
#pragma once

#include "TCaptureDevices.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <memory>

class TCameraFeedPrivate;

// All calls on the owning (window) thread; every signal arrives there.
class TCameraFeed final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TCameraFeed)

public:
  explicit TCameraFeed(QObject *parent = nullptr);
  ~TCameraFeed() override;

  // Builds and runs the pipeline of device in format (a null format lets the
  // device choose). False with LastError() set when it cannot run (it is
  // given StartTimeoutMs() to start); a device that then delivers no
  // picture within FirstFrameTimeoutMs() reports Failed.
  bool Start(const TCaptureDevice &device, const TCaptureFormat &format = {});
  // Stops and releases the pipeline; its frames go with it.
  void Stop();
  bool Running() const;
  TCaptureDevice Device() const { return m_device; }
  TCaptureFormat Format() const { return m_format; }

  // The newest frame (RGB888 over the decoded buffer, not copied; the
  // video's own size unless a shown size is set); null before the first.
  // Fetching it lets the next frame be announced.
  QImage LatestFrame() const;
  // The newest frame at the device's own size (RGB888, converted now), also
  // while a shown size is set: for photos. Null before the first.
  QImage FullFrame() const;
  QString LastError() const { return m_error; }
  int FirstFrameTimeoutMs() const { return m_firstFrameTimer.interval(); }
  void SetFirstFrameTimeoutMs(int ms) { m_firstFrameTimer.setInterval(ms); }
  int StartTimeoutMs() const { return m_startMs; }
  void SetStartTimeoutMs(int ms) { m_startMs = qMax(0, ms); }
  // How frames fill a shown size.
  enum class TFit { KeepAspect, Stretch };
  // The size the picture is shown at, in device pixels: frames come fitted
  // into it (aspect kept, or stretched over it whole), also while running;
  // empty (the default) keeps the device's own size.
  void SetShownSize(const QSize &size, TFit fit = TFit::KeepAspect);
  QSize ShownSize() const;

signals:
  // A new frame is waiting (announced at most once until fetched).
  void FrameReady();
  // The running device stopped with an error, or never delivered a picture.
  void Failed(const QString &reason);

private:
  friend class TCameraFeedPrivate;
  void Fail(const QString &reason);

  std::unique_ptr<TCameraFeedPrivate> d;
  TCaptureDevice m_device;
  TCaptureFormat m_format;
  QTimer m_firstFrameTimer;
  int m_startMs = 5000;
  QString m_error;
};
