/*
 * Passes the newest video frame between threads by way of one locked slot. Posting wraps a sample
 * without copying, swaps it into the slot and queues a call to the owner's thread, unless one of
 * the same generation is already pending. The owner then reads the slot, so it may find a newer
 * frame than the one announced. Holding keeps the slot filled but silent until release.
 */
#include "TFrameMailbox.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <gst/video/video.h>

namespace {

QImage::Format ImageFormat(GstVideoFormat format) {
  // QImage defines its RGB32, ARGB32, 16-bit grey and RGB16 pixels as host-order words, GStreamer
  // names bytes in memory order. On a little-endian machine the word 0xffRRGGBB lies as B, G, R,
  // x, hence BGRx there and xRGB on the other kind. The 8888 and 888 formats are byte-ordered in
  // both and need no check.
  constexpr bool little = G_BYTE_ORDER == G_LITTLE_ENDIAN;
  switch (format) {
  case GST_VIDEO_FORMAT_BGRx:
    return little ? QImage::Format_RGB32 : QImage::Format_Invalid;
  case GST_VIDEO_FORMAT_xRGB:
    return little ? QImage::Format_Invalid : QImage::Format_RGB32;
  case GST_VIDEO_FORMAT_BGRA:
    return little ? QImage::Format_ARGB32 : QImage::Format_Invalid;
  case GST_VIDEO_FORMAT_ARGB:
    return little ? QImage::Format_Invalid : QImage::Format_ARGB32;
  case GST_VIDEO_FORMAT_RGBx:
    return QImage::Format_RGBX8888;
  case GST_VIDEO_FORMAT_RGBA:
    return QImage::Format_RGBA8888;
  case GST_VIDEO_FORMAT_RGB:
    return QImage::Format_RGB888;
  case GST_VIDEO_FORMAT_BGR:
    return QImage::Format_BGR888;
  case GST_VIDEO_FORMAT_GRAY8:
    return QImage::Format_Grayscale8;
  case GST_VIDEO_FORMAT_GRAY16_LE:
    return little ? QImage::Format_Grayscale16 : QImage::Format_Invalid;
  case GST_VIDEO_FORMAT_RGB16:
    return little ? QImage::Format_RGB16 : QImage::Format_Invalid;
  default:
    return QImage::Format_Invalid;
  }
}

// The QImage's cleanup: the mapping goes, and with it the frame's reference
// on the buffer.
void ReleaseFrame(void *data) {
  auto *frame = static_cast<GstVideoFrame *>(data);
  gst_video_frame_unmap(frame);
  delete frame;
}

} // namespace

QImage TFrameMailbox::Wrap(GstSample *sample) {
  GstCaps *caps = gst_sample_get_caps(sample);
  GstBuffer *buffer = gst_sample_get_buffer(sample);
  GstVideoInfo info;
  if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
    return {};
  const QImage::Format format = ImageFormat(GST_VIDEO_INFO_FORMAT(&info));
  if (format == QImage::Format_Invalid)
    return {};
  // On the heap because the mapping must outlive this call: the QImage owns it and ReleaseFrame
  // deletes it.
  auto *frame = new GstVideoFrame;
  // The mapping holds a reference on the buffer until it is unmapped.
  if (!gst_video_frame_map(frame, &info, buffer, GST_MAP_READ)) {
    delete frame;
    return {};
  }
  // Read-only: anyone who paints on it gets a copy, the buffer stays as
  // decoded.
  return QImage(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0)),
                GST_VIDEO_FRAME_WIDTH(frame), GST_VIDEO_FRAME_HEIGHT(frame),
                GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0), format, &ReleaseFrame, frame);
}

bool TFrameMailbox::Post(GstSample *sample) {
  return Post(Wrap(sample));
}

bool TFrameMailbox::Post(QImage frame) {
  if (frame.isNull())
    return false;
  // Dropping the last copy of the old frame unmaps its buffer, work that should not keep other
  // threads waiting for the lock.
  QImage replaced; // released outside the lock
  {
    QMutexLocker lock(&m_lock);
    replaced = std::exchange(m_frame, std::move(frame));
    // Still true while held: the frame was accepted, and Release announces it.
    if (m_holding)
      return true;
  }
  Announce();
  return true;
}

QImage TFrameMailbox::Latest() const {
  QMutexLocker lock(&m_lock);
  return m_holding ? QImage() : m_frame;
}

QImage TFrameMailbox::Take() const {
  QImage frame = Latest();
  if (m_rearm == TRearm::OnTake)
    m_pending = 0;
  return frame;
}

void TFrameMailbox::Hold() {
  QMutexLocker lock(&m_lock);
  m_holding = true;
}

void TFrameMailbox::Release() {
  bool announce = false;
  {
    QMutexLocker lock(&m_lock);
    m_holding = false;
    announce = !m_frame.isNull();
  }
  if (announce)
    Announce();
}

void TFrameMailbox::Clear() {
  // Declared before the lock, so it is destroyed after the unlock and the frame is released
  // outside it.
  QImage gone;
  QMutexLocker lock(&m_lock);
  gone = std::exchange(m_frame, QImage());
  m_holding = false;
}

void TFrameMailbox::Announce() {
  const TGstGeneration::TStamp stamp = m_generation.Current();
  // One announcement per generation on its way; one of an older generation
  // does not count (it will be dropped).
  quint64 seen = m_pending.load();
  // With stamp 4 the first call stores 5 and a second one sees 5 and leaves. Once the generation
  // is 5, the wanted value is 6, so a leftover 5 is overwritten. A failed exchange reloads seen
  // and checks again.
  do {
    if (seen == stamp + 1)
      return;
  } while (!m_pending.compare_exchange_weak(seen, stamp + 1));
  QMetaObject::invokeMethod(
      m_owner,
      [this, stamp] {
        if (!m_generation.IsCurrent(stamp))
          return;
        // Cleared before the callback runs, so a frame posted during it is announced anew.
        if (m_rearm == TRearm::OnArrival) {
          quint64 mine = stamp + 1;
          // Exchanged rather than simply zeroed: if a newer generation has put its own mark here
          // meanwhile, that mark stays.
          m_pending.compare_exchange_strong(mine, 0);
        }
        if (m_arrival)
          m_arrival();
      },
      Qt::QueuedConnection);
}
