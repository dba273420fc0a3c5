// The media graph of one window: a GStreamer playbin wrapped in the operations
// the player's playback, time display and seeking use.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <memory>

#include "TPlaybackGraph.h"

class TMediaGraphPrivate;

// One long-lived playbin per graph; each medium is a new URI on it. Every
// call is made on the thread that owns the object (the window thread) and
// none of them waits for the network or for a state change: opening,
// seeking and state changes run on GStreamer's threads and report back
// through signals, delivered on the window thread.
//
// The graph keeps the state asked for (stopped, paused, playing) apart from
// the pipeline's current one and steers the pipeline towards it: network
// streams pause while their buffer fills ("buffering") and go on at 100 %.
//
// Sinks: audio goes to the desktop's sound server (autoaudiosink; a sound
// server's stream carries the application name kStreamName); video
// frames are converted to RGB, scaled to the size they are shown at (if one
// is set) and delivered as QImage over the decoded buffer (FrameReady). The
// environment variables VIDORA_AUDIO_SINK and VIDORA_VIDEO_SINK replace
// either sink with a gst-launch style description (e.g. "fakesink"); with a
// replaced video sink no frames are delivered.
class TMediaGraph final : public TPlaybackGraph {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TMediaGraph)

public:
  explicit TMediaGraph(QObject *parent = nullptr);
  ~TMediaGraph() override;

  // Starts GStreamer's set-up (its registry) on the side (TSideJob), so the
  // first graph finds it done. Call it first thing in main, also before the
  // application object; further calls do nothing.
  static void WarmUp();

  // Begins opening a local file or URL on the side, in the graph's own
  // playbin: it prerolls on GStreamer's threads while the caller goes on
  // building its window; the graph's first preload also sets GStreamer up
  // and builds the playbin on the side (TSideJob: call it with the
  // application object in place), so the caller never waits for them. The
  // graph still reads as it was (inactive, empty, no frames, no signals);
  // ClearGraph and SetActive(false) leave the preload alone. A later Open of
  // the same, unchanged medium takes it over and waits only for what is
  // left; an Open of anything else, or CancelPreload, drops it. A preload of
  // the same medium under way is kept. False when the graph holds a medium
  // or the name cannot be opened.
  bool PreloadFile(const QString &fileOrUrl);
  void CancelPreload();
  bool Preloading() const;

  // Whether the graph is active (opened since the last deactivation).
  bool Active() const override;
  // Deactivating stops and releases the medium (the pipeline goes to NULL,
  // giving up the sound device); activating an active graph does nothing.
  void SetActive(bool active) override;
  // Stops and removes the opened medium, cancelling an open or a seek under
  // way; the graph stays active and empty.
  void ClearGraph() override;

  // Starts opening a local file path or a URL ("scheme://...") and prerolls
  // it; Opened tells the result, always later, on the window thread. After
  // success the graph is stopped (State() == 1) at the start of the medium;
  // after failure it is empty and LastError() says why. A local file that
  // does not preroll within the open bound fails; a network source fails
  // after 10 s without data (a slow server is waited for as long as data
  // comes).
  void Open(const QString &fileOrUrl) override;

  // Run / pause / stop: the state asked for, reached asynchronously. False
  // when the graph is empty or the pipeline refuses at once. Stop keeps the
  // medium open and rewinds to its start.
  bool Play() override;
  bool Pause() override;
  bool Stop() override;

  // 0 not active, 1 stopped (or nothing opened), 2 paused, 3 playing: the
  // state asked for last, also while the pipeline is still on its way there
  // or pauses to buffer. Never waits.
  int State() override;

  // Length of the medium; 0 while unknown (watch DurationChanged).
  TMediaTime Duration() override;
  // Current playing position; the target while a seek is under way; 0 when
  // nothing is open.
  TMediaTime CurrentPosition() override;
  // The position where playback ends: the one last set, else the duration.
  TMediaTime StopPosition() override;
  // Seeks to current (absolute, accurate) and ends playback at stop; a stop
  // of 0, below current or at/after the duration means "the end". The state
  // asked for is kept. Returns at once; while a seek is in flight only the
  // latest target is kept and sought next. A seek that takes long is waited
  // for as long as the decoders deliver (a synthesiser renders its way to
  // the target). A medium whose demuxer refuses the seek (a RealMedia file
  // without index) or, for local files, delivers nothing within the seek
  // bound is re-opened and decoded up to the target (such a medium then
  // plays to its end, the stop is not applied); if that fails too (nothing
  // delivered within the open bound) it goes back to where it was before
  // the seek, and the error is told if even that fails: never stuck, never
  // back at the start.
  bool SetPositions(TMediaTime current, TMediaTime stop) override;
  // Whether an open, a seek or a re-open is under way.
  bool Busy() const;
  // Whether a seek (or the re-open or the way back that stands for it) is
  // under way.
  bool Seeking() const override;

  // Size of the decoded picture in pixels (pixel aspect applied to the
  // width). False when the medium has no video or is not yet negotiated.
  bool NativeVideoSize(int &width, int &height);
  bool HasVideo();

  // The most recent video frame (shared, not copied; null image when none),
  // at the shown size if one is set.
  QImage CurrentFrame() const;
  // The size the picture is shown at, in device pixels: frames come fitted
  // into it (aspect kept, square pixels), renegotiated while the medium
  // plays; empty (the default) delivers the medium's own size.
  // NativeVideoSize is the medium's size either way.
  void SetShownSize(const QSize &size);
  QSize ShownSize() const;

  // The opened file or URL, empty when none.
  QString FileName() const;
  // Text of the last failure (open, error message on the bus).
  QString LastError() const override;
  // Audio and subtitle tracks through playbin's stream selection.
  QList<TMediaTrack> Tracks(TTrackKind kind) override;
  int CurrentTrack(TTrackKind kind) override;
  bool SelectTrack(TTrackKind kind, int index) override;
  // The rate through the seeks (a flushing seek at the current position
  // when it changes); the pitch is kept by a tempo filter that is put in
  // only once a rate other than 1.0 is asked for (it passes the sound
  // through unchanged at 1.0 afterwards).
  void SetRate(double rate) override;
  double Rate() const override;
  // Forward: a step event to the video sink; back: an accurate seek one
  // frame duration (from the stream's frame rate) before the position.
  bool StepFrame(bool forward) override;
  // playbin's av-offset and text-offset.
  void SetSyncOffsets(TMediaTime audio, TMediaTime subtitle) override;
  // From the table of contents GStreamer posts (Matroska), or for MP4 files
  // from their own chapter list, read on the side once the medium has opened.
  QList<TChapter> Chapters() override;
  // Through the frames' scaler (the shape) and a turner put into the frame
  // chain only while the picture is turned; a paused picture is sought
  // again in place to show it.
  void SetPicture(TPictureAspect aspect, int quarterTurns) override;
  // Off: playbin's force-sw-decoders flag, for the opens that follow. The
  // decoder's name is its element factory's long name.
  void SetHardwareDecoding(bool on) override;
  QString VideoDecoder() override;

  // Bounds (defaults: a local open 10000 ms, a local seek 3000 ms).
  void SetTimeouts(int openMs, int seekMs);
  // All bounds at once, the network source's among them (default 10 s,
  // counted in whole seconds); for the opens that follow.
  void SetTimeouts(const TGraphTimeouts &timeouts) override;

signals:
  // A new video frame is available (CurrentFrame()). Coalesced: at most one
  // pending notification, so a slow window never queues up frames. A null
  // image when the medium is closed (ClearGraph, deactivation).
  void FrameReady(const QImage &frame);
  // The picture size became known or changed.
  void VideoSizeChanged(int width, int height);

private:
  friend class TMediaGraphPrivate;
  std::unique_ptr<TMediaGraphPrivate> d;
};
