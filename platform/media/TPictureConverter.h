// A decoded picture turned into the BGRx picture a window paints, at the
// size it is shown. Internal to platform/media: its users include GStreamer
// themselves.
#pragma once

#include <QImage>
#include <QSize>
#include <gst/video/video.h>
#include <vector>

// Converts at the picture's own size first and scales after, in BGRx (the
// order the usual convert-then-scale elements take, so the colours at sharp
// edges come out the same). Planar and semi-planar YUV pictures of 8 to 12
// bits (I420, NV12, Y444_10LE, ...) are converted here in one pass over the
// lines: 8-bit ones with the usual converter's own arithmetic (the same
// pixels), deeper ones exactly (within a step of it); any other layout goes
// through GStreamer's general converter. Scaling is GStreamer's bilinear
// scaler with the usual element's settings. Not thread-safe: one streaming
// thread uses it.
class TPictureConverter final {
  Q_DISABLE_COPY_MOVE(TPictureConverter)

public:
  TPictureConverter() = default;
  ~TPictureConverter();

  // frame as BGRx (QImage::Format_RGB32) of size out. The picture is drawn
  // into an image of a small pool: one still held elsewhere is never
  // written over. Null when the frame cannot be converted.
  QImage Convert(const GstVideoFrame &frame, const QSize &out);
  // Lets go of the pool and the scalers (a new medium may never come).
  void Reset();

  // Whether info is one of the layouts converted here directly.
  static bool Direct(const GstVideoInfo &info);

private:
  // The whole picture at its own size into dest (BGRx, stride in bytes).
  bool ToBgrx(const GstVideoFrame &frame, uchar *dest, int stride);
  void DirectToBgrx(const GstVideoFrame &frame, uchar *dest, int stride);
  QImage *Slot(const QSize &size); // a pool image only the pool holds
  void Scale(const uchar *src, const QSize &from, int srcStride, bool fields, QImage &to);

  std::vector<QImage> m_pool;
  QImage m_full; // the picture at its own size when it is scaled after
  // The general converter, kept while the frames' layout stays.
  GstVideoConverter *m_general = nullptr;
  GstVideoInfo m_generalIn{}, m_generalOut{};
  // The scalers of the last change of size.
  GstVideoScaler *m_hScale = nullptr, *m_vScale = nullptr;
  QSize m_scaleFrom, m_scaleTo;
  bool m_scaleFields = false;
  // One chroma line's colour terms at the full width (8-bit, deeper).
  std::vector<qint16> m_terms;
  std::vector<int> m_deepTerms;
  std::vector<guint16> m_chroma; // one line's interpolated chroma
};
