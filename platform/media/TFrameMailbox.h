// The hand-off of video frames from a streaming thread to the owner's
// (window) thread. Internal to platform/media: its users include GStreamer
// themselves.
#pragma once

#include "TGstGeneration.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <atomic>
#include <functional>
#include <gst/gst.h>

// The newest frame is kept under a lock and announced to the owner's thread,
// with at most one announcement pending, so a slow window never queues up
// frames. A frame is the mapped buffer itself, wrapped in a read-only QImage
// of whatever size and layout the pipeline delivers: it is unmapped and its
// buffer released when the last copy of the QImage goes. Announcements
// count only in the generation they were made in.
class TFrameMailbox final {
  Q_DISABLE_COPY_MOVE(TFrameMailbox)

public:
  // When the next frame may be announced again: once the announcement has
  // arrived (a window handed each frame), or once the frame has been taken
  // (a window that fetches it when told).
  enum class TRearm { OnArrival, OnTake };
  // Runs on the owner's thread when an announcement arrives.
  using TArrival = std::function<void()>;

  TFrameMailbox(QObject *owner, const TGstGeneration &generation, TRearm rearm, TArrival arrival)
      : m_owner(owner), m_generation(generation), m_rearm(rearm), m_arrival(std::move(arrival)) {}

  // Streaming thread: the sample's picture becomes the newest frame and is
  // announced. False when its format has no QImage counterpart.
  bool Post(GstSample *sample);
  // The same for a picture made already (null: nothing happens, false).
  bool Post(QImage frame);
  // The newest frame (shared, not copied); null before the first, while
  // held and after Clear.
  QImage Latest() const;
  // Latest(), and with TRearm::OnTake the next frame is announced again.
  QImage Take() const;
  // While held, frames are kept but neither shown nor announced (a medium
  // opened before anyone asked for it); Release shows and announces the one
  // kept.
  void Hold();
  void Release();
  // Forgets the frame (the pipeline's threads have ended, or it is closed).
  void Clear();

  // The picture of sample as a QImage over its mapped buffer; null when the
  // format has none (the pipeline's caps choose one of BGRx, BGRA, RGBx,
  // RGBA, RGB, BGR, GRAY8, GRAY16_LE, RGB16).
  static QImage Wrap(GstSample *sample);

private:
  void Announce();

  QObject *m_owner; // outlives the pipeline
  const TGstGeneration &m_generation;
  const TRearm m_rearm;
  const TArrival m_arrival;
  mutable QMutex m_lock; // guards m_frame, m_holding
  QImage m_frame;
  bool m_holding = false;
  // 0, or the stamp + 1 of the announcement on its way.
  mutable std::atomic<quint64> m_pending{0};
};
