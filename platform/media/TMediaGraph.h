// The media graph of one window: a GStreamer playbin wrapped in the operations
// the player's playback, time display and seeking use.
#pragma once

#include <QImage>
#include <QString>
#include <memory>

#include "TPlaybackGraph.h"

class TMediaGraphPrivate;

// One pipeline per window. Every call is made on the thread that owns the
// object (the window thread); bus notifications are delivered there as
// queued signals, so handlers never run on a streaming thread.
//
// Sinks: audio goes to the desktop's sound server (pulsesink, else
// autoaudiosink); video frames are converted to RGB and delivered as QImage
// (FrameReady). The environment variables VIDORA_AUDIO_SINK and
// VIDORA_VIDEO_SINK replace either sink with a gst-launch style description
// (e.g. "fakesink"); with a replaced video sink no frames are delivered.
class TMediaGraph final : public TPlaybackGraph {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(TMediaGraph)

public:
  explicit TMediaGraph(QObject *parent = nullptr);
  ~TMediaGraph() override;

  // Starts GStreamer's set-up (its registry) on a short-lived thread of its
  // own, so the first graph finds it done. Call it first thing in main;
  // further calls do nothing. The process waits for it as it ends.
  static void WarmUp();

  // Begins opening a local file or URL on the side: the pipeline prerolls on
  // GStreamer's threads (the decoders load on a thread of their own) while
  // the caller goes on building its window. The
  // graph itself stays as it is (inactive, empty, no frames, no signals).
  // A later RenderFile of the same, unchanged medium takes the pipeline over
  // and waits only for what is left; a RenderFile of anything else, or
  // CancelPreload, drops it. A preload of the same medium under way is kept.
  // False when the graph already holds a medium or the name cannot be opened.
  bool PreloadFile(const QString &fileOrUrl);
  // Drops a preloaded pipeline that RenderFile has not taken over.
  void CancelPreload();
  // Whether a preloaded pipeline waits to be taken over.
  bool Preloading() const;

  // Whether the graph is active (a pipeline exists).
  bool Active() const override;
  // Activates (creates an empty pipeline) or deactivates (stops and releases
  // everything). Deactivating an inactive graph does nothing.
  void SetActive(bool active) override;

  // Stops and removes the opened medium; the graph stays active and empty.
  void ClearGraph() override;

  // Opens a local file path or a URL ("scheme://...") and prerolls it, waiting
  // a bounded time. Activates the graph when needed. Returns false when the
  // medium cannot be opened or decoded (LastError() then says why); the graph
  // is then empty again. After success the graph is stopped (State() == 1) at
  // the start of the medium.
  bool RenderFile(const QString &fileOrUrl);
  // RenderFile, its result told by Opened.
  void Open(const QString &fileOrUrl) override;

  // Run / pause / stop. Return false when the graph is empty or the pipeline
  // refuses the change. Stop keeps the medium open and rewinds to its start.
  bool Play() override;
  bool Pause() override;
  bool Stop() override;

  // 0 not active, 1 stopped (or nothing opened yet), 2 paused, 3 playing.
  // Waits for a pending asynchronous change to complete, at most
  // StateTimeoutMs(); on time-out the state reached so far is reported.
  int State() override;

  // Length of the medium; 0 while unknown (watch DurationChanged).
  TMediaTime Duration() override;
  // Current playing position; 0 when nothing is open.
  TMediaTime CurrentPosition() override;
  // The position where playback ends: the one last set, else the duration.
  TMediaTime StopPosition() override;
  // Seeks to current (absolute, accurate) and ends playback at stop; a stop
  // of 0, below current or at/after the duration means "the end". The state
  // (paused or playing) is kept. Returns whether the graph landed on the
  // position. A demuxer that cannot seek (a RealMedia file without index)
  // leaves the pipeline in an unfinished state change: the graph then
  // re-opens the medium and reaches the position by decoding up to it
  // (bounded; such a medium then plays to its end, the stop is not applied);
  // if that fails too it returns false, back at the start, never stuck.
  bool SetPositions(TMediaTime current, TMediaTime stop) override;

  // Size of the decoded picture in pixels (pixel aspect applied to the
  // width). False when the medium has no video or is not yet negotiated.
  bool NativeVideoSize(int &width, int &height);
  bool HasVideo();

  // The most recent video frame (shared, not copied; null image when none).
  QImage CurrentFrame() const;

  // The opened file or URL, empty when none.
  QString FileName() const;
  // Text of the last failure (render, error message on the bus).
  QString LastError() const override;

  // Bounds of the waits (defaults: state 3000 ms, render 10000 ms, seek 3000 ms).
  int StateTimeoutMs() const { return m_stateTimeoutMs; }
  void SetTimeouts(int stateMs, int renderMs, int seekMs);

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
  int m_stateTimeoutMs = 3000;
  int m_renderTimeoutMs = 10000;
  int m_seekTimeoutMs = 3000;
};
