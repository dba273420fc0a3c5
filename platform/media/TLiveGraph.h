// What the player's capture controller needs of a live capture graph: start
// a configuration, stop it (a recording completes its file first), what it
// is doing, and its notifications. TCaptureGraph is the GStreamer one; the
// player's session tests drive a scripted one.
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

struct TCaptureConfig;     // TCaptureGraph.h
using TMediaTime = qint64; // 100-ns units, as TMediaGraph counts

// What a failure while running came from, so the user is told what failed.
enum class TCaptureFault {
  None,
  VideoDevice, // the camera or capture card (gone, busy, no picture)
  SoundSource, // the sound input (gone, the sound server ended)
  DiskFull,    // the record file's disk took no more
  File,        // writing the record file failed otherwise
  Other,       // a converter or encoder inside the graph
};

// All calls on the owning (window) thread; every signal arrives there.
class TLiveGraph : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TLiveGraph)

public:
  explicit TLiveGraph(QObject *parent = nullptr) : QObject(parent) {}
  ~TLiveGraph() override = default;

  // Builds the graph and sets it running; false (LastError says why) leaves
  // it empty.
  virtual bool Start(const TCaptureConfig &config) = 0;
  // Ends the graph; true when it is down at once, false while a recording
  // completes its file (Finished follows).
  virtual bool Stop() = 0;
  virtual bool Running() const = 0;   // a pipeline exists (running or finishing)
  virtual bool Recording() const = 0; // it writes a file and is not finishing yet
  virtual bool Finishing() const = 0; // end of stream sent, file not yet complete
  virtual QString RecordFile() const = 0;
  // Time since the graph started running.
  virtual TMediaTime Position() const = 0;
  // Video frames that reached the graph, and frames the file received.
  virtual quint64 FramesCaptured() const = 0;
  virtual quint64 FramesRecorded() const = 0;
  // GStreamer's own words for the last failure (for the log).
  virtual QString LastError() const = 0;
  virtual TCaptureFault LastFault() const { return TCaptureFault::Other; }
  // How long a recording may take to complete its file, and how long a
  // running graph may go without a picture before it reports an error.
  virtual void SetTimeouts(int finishMs, int noPictureMs) = 0;
  // The size the picture is shown at, in device pixels: frames come fitted
  // into it (aspect kept); empty keeps the device's own size.
  virtual void SetShownSize(const QSize &size) = 0;
  // An X window the preview is drawn into by the graph itself, from the next
  // start on: FrameReady then comes with the first frame and with each new
  // size only. 0: every frame through FrameReady.
  virtual void SetOverlayWindow(quintptr window) { (void)window; }
  // Whether the running graph draws into the overlay window (false where
  // the platform's video sink is missing: frames then come as without one).
  virtual bool DrawsOverlay() const { return false; }
  // The overlay window was resized or uncovered: its picture is drawn again.
  virtual void OverlayExposed() {}
  // The frame shown last (with an overlay window, a copy of the one drawn);
  // null when none.
  virtual QImage CurrentFrame() const { return {}; }

signals:
  // A new frame for the window (coalesced: at most one pending).
  void FrameReady(const QImage &frame);
  // The recording's file is complete (ok: by its writer or, where that
  // could not finish, by mending its header and index) or could not be
  // completed (not ok; the file is kept as it is); the graph is down.
  void Finished(const QString &file, bool ok);
  // A failure while running: a device error, a write error, no picture
  // (LastFault says which). A recording is ended after it, completing its
  // file, unless the receiver stopped the graph already.
  void GraphError(const QString &message);
};
