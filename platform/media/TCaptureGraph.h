// The live graph of a capture device: its picture shown in the window and,
// while recording, the same frames written to an AVI file with the sound of
// an audio input muxed in.
#pragma once

#include "TCaptureDevices.h"
#include "TLiveGraph.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <memory>

using TMediaTime = qint64; // 100-ns units, as TMediaGraph counts

struct TCaptureConfig {
  TCaptureDevice video; // null: no picture
  TCaptureDevice audio; // recorded only; null: no sound
  // Fixed caps of the chosen formats (TCaptureFormat::caps); empty keeps the
  // device's own choice.
  QString videoCaps;
  QString audioCaps;
  // The AVI to write; empty: preview only.
  QString recordFile;
  // Frames to the window (FrameReady). Off only for headless recording.
  bool preview = true;
};

class TCaptureGraphPrivate;

// One pipeline at a time; all calls on the owning (window) thread, and every
// signal arrives there, never on a streaming thread.
//
// Recording keeps the device's frames as they are where the AVI can hold
// them (raw or MJPEG); other formats are encoded to MJPEG. Sound is stored
// as 16-bit PCM unless the input already delivers a format the AVI takes.
class TCaptureGraph final : public TLiveGraph {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TCaptureGraph)

public:
  explicit TCaptureGraph(QObject *parent = nullptr);
  // A recording still finishing is given a bounded last chance to end its
  // file (FinishTimeoutMs), then the pipeline goes down regardless.
  ~TCaptureGraph() override;

  // Builds the graph and sets it running. False when it cannot be built or
  // refuses to start (LastError says why); the graph is then empty. A graph
  // that runs but delivers no picture within NoPictureTimeoutMs reports
  // GraphError then.
  bool Start(const TCaptureConfig &config) override;
  // Ends the graph. A recording is finished first: end of stream is sent and
  // awaited (bounded) without blocking the caller, and Finished follows; the
  // return value is then false. Where the writer cannot finish (its file
  // took no more, the wait ran out) the file's header and index are mended
  // on the side before Finished. Without a recording the graph is down at
  // once and the result is true. A graph already finishing stays so.
  bool Stop() override;

  bool Running() const override;   // a pipeline exists (running or finishing)
  bool Recording() const override; // it writes a file and is not finishing yet
  bool Finishing() const override; // end of stream sent, file not yet complete
  QString RecordFile() const override;
  const TCaptureConfig &Config() const;
  // Time since the graph started running.
  TMediaTime Position() const override;
  // Video frames that reached the graph, and frames the file received.
  quint64 FramesCaptured() const override;
  quint64 FramesRecorded() const override;
  // The newest preview frame (over the decoded buffer, not copied; with an
  // overlay window a copy of the one drawn).
  QImage CurrentFrame() const override;
  QString LastError() const override;
  TCaptureFault LastFault() const override;
  // The size the preview is shown at, in device pixels: frames come fitted
  // into it (aspect kept), also while running; empty (the default) keeps
  // the device's own size.
  void SetShownSize(const QSize &size) override;
  QSize ShownSize() const;
  void SetOverlayWindow(quintptr window) override;
  bool DrawsOverlay() const override;
  void OverlayExposed() override;

  int FinishTimeoutMs() const { return m_finishMs; }
  int NoPictureTimeoutMs() const { return m_noPictureMs; }
  void SetTimeouts(int finishMs, int noPictureMs) override;

private:
  friend class TCaptureGraphPrivate;
  std::unique_ptr<TCaptureGraphPrivate> d;
  int m_finishMs = 5000;
  int m_noPictureMs = 5000;
};
