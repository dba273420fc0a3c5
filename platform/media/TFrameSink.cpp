#include "TFrameSink.h"

#include "VideoFit.h"

#include <QMutexLocker>
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

namespace {
constexpr char kScale[] = "vidora-scale";
constexpr char kShown[] = "vidora-shown";
constexpr char kFrames[] = "vidora-frames";
} // namespace

QByteArray TFrameSink::Description() const {
  QMutexLocker lock(&m_lock);
  QByteArray sink = QByteArray("appsink name=") + kFrames + " enable-last-sample=false";
  sink += m_options.Live ? " sync=false max-buffers=1 drop=true" : " max-buffers=2";
  if (m_options.ConvertsHere)
    return sink + " caps=video/x-raw";
  // No borders: a fitted size is off the exact aspect by a rounding at most.
  // Converted first, then scaled: the converter's own scaling (one step)
  // costs more for the decoders' planar pictures (measured).
  // A live picture is scaled by the nearest pixel: about half the cost of
  // the smooth scaler for a picture shown as it comes (the recording and
  // snapshots take the frames at their own size).
  const char *method = m_options.Live ? " method=nearest-neighbour" : "";
  return QByteArray("videoconvert ! videoscale name=") + kScale + method + " add-borders=false ! " +
         "capsfilter name=" + kShown + " caps=\"" + CapsText() + "\" ! " + sink;
}

QByteArray TFrameSink::CapsText() const {
  QByteArray caps = QByteArray("video/x-raw,format=") + m_options.Format;
  const QSize fitted = m_stretch ? m_shown : FitInside(m_display, m_shown);
  if (!fitted.isEmpty())
    return caps + ",width=" + QByteArray::number(fitted.width()) +
           ",height=" + QByteArray::number(fitted.height()) + ",pixel-aspect-ratio=1/1";
  if (m_options.SquarePixels)
    caps += ",pixel-aspect-ratio=1/1";
  return caps;
}

bool TFrameSink::Attach(GstElement *bin) {
  Detach();
  GstElement *appsink = gst_bin_get_by_name(GST_BIN(bin), kFrames);
  GstElement *scale = nullptr, *filter = nullptr;
  if (!m_options.ConvertsHere) {
    scale = gst_bin_get_by_name(GST_BIN(bin), kScale);
    filter = gst_bin_get_by_name(GST_BIN(bin), kShown);
  }
  if (!appsink || (!m_options.ConvertsHere && (!scale || !filter))) {
    for (GstElement *e : {scale, filter, appsink})
      if (e)
        gst_object_unref(e);
    return false;
  }
  if (scale) {
    GstPad *pad = gst_element_get_static_pad(scale, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &TFrameSink::OnCaps, this, nullptr);
    if (m_options.KeepFull)
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &TFrameSink::OnFullBuffer, this, nullptr);
    gst_object_unref(pad);
    gst_object_unref(scale);
  }

  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink *s, gpointer self) {
    return OnSample(GST_ELEMENT(s), self, false);
  };
  if (!m_options.Live)
    callbacks.new_preroll = [](GstAppSink *s, gpointer self) {
      return OnSample(GST_ELEMENT(s), self, true);
    };
  gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);

  QMutexLocker lock(&m_lock);
  m_filter = filter;
  m_appsink = appsink;
  m_display = QSize();
  m_applied.clear();
  Apply();
  return true;
}

void TFrameSink::Detach() {
  QMutexLocker lock(&m_lock);
  if (m_appsink) {
    GstAppSinkCallbacks none{};
    gst_app_sink_set_callbacks(GST_APP_SINK(m_appsink), &none, nullptr, nullptr);
    gst_object_unref(m_appsink);
  }
  if (m_filter)
    gst_object_unref(m_filter);
  m_appsink = m_filter = nullptr;
  m_display = QSize();
  gst_clear_buffer(&m_full);
  gst_clear_caps(&m_fullCaps);
  m_converter.Reset(); // the streaming threads have ended
}

void TFrameSink::SetShownSize(const QSize &size, bool stretch) {
  QMutexLocker lock(&m_lock);
  m_shown = size.isEmpty() ? QSize() : size;
  m_stretch = stretch;
  Apply();
}

QSize TFrameSink::ShownSize() const {
  QMutexLocker lock(&m_lock);
  return m_shown;
}

void TFrameSink::Apply() {
  if (!m_filter)
    return;
  const QByteArray text = CapsText();
  if (text == m_applied)
    return;
  m_applied = text;
  // The filter asks the scaler upstream to negotiate again, which it does
  // before its next frame.
  GstCaps *caps = gst_caps_from_string(text.constData());
  g_object_set(m_filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
}

GstPadProbeReturn TFrameSink::OnCaps(GstPad *, GstPadProbeInfo *info, gpointer data) {
  GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
    return GST_PAD_PROBE_OK;
  GstCaps *caps = nullptr;
  gst_event_parse_caps(event, &caps);
  GstVideoInfo video;
  if (!caps || !gst_video_info_from_caps(&video, caps) || video.width <= 0 || video.height <= 0)
    return GST_PAD_PROBE_OK;
  const int parN = video.par_n > 0 ? video.par_n : 1;
  const int parD = video.par_d > 0 ? video.par_d : 1;
  auto *self = static_cast<TFrameSink *>(data);
  // Before the scaler sees the caps: it negotiates them with the filter's
  // size for this stream already.
  QMutexLocker lock(&self->m_lock);
  self->m_display = QSize(int(qint64(video.width) * parN / parD), video.height);
  if (self->m_options.KeepFull) {
    gst_caps_replace(&self->m_fullCaps, caps);
    gst_clear_buffer(&self->m_full); // of the caps before
  }
  self->Apply();
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn TFrameSink::OnFullBuffer(GstPad *, GstPadProbeInfo *info, gpointer data) {
  auto *self = static_cast<TFrameSink *>(data);
  GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  QMutexLocker lock(&self->m_lock);
  gst_buffer_replace(&self->m_full, buffer);
  return GST_PAD_PROBE_OK;
}

QImage TFrameSink::FullFrame() const {
  GstBuffer *buffer = nullptr;
  GstCaps *caps = nullptr;
  {
    QMutexLocker lock(&m_lock);
    if (!m_full || !m_fullCaps)
      return {};
    buffer = gst_buffer_ref(m_full);
    caps = gst_caps_ref(m_fullCaps);
  }
  QImage image;
  GstVideoInfo in, out;
  const GstVideoFormat format = gst_video_format_from_string(m_options.Format);
  if (gst_video_info_from_caps(&in, caps) && format != GST_VIDEO_FORMAT_UNKNOWN &&
      gst_video_info_set_format(&out, format, GST_VIDEO_INFO_WIDTH(&in),
                                GST_VIDEO_INFO_HEIGHT(&in))) {
    // The converter takes only a change of layout: the rest as it came.
    GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&in);
    GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&in);
    GST_VIDEO_INFO_PAR_N(&out) = GST_VIDEO_INFO_PAR_N(&in);
    GST_VIDEO_INFO_PAR_D(&out) = GST_VIDEO_INFO_PAR_D(&in);
    GstBuffer *converted = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&out), nullptr);
    GstVideoFrame from, to;
    if (gst_video_frame_map(&from, &in, buffer, GST_MAP_READ)) {
      if (gst_video_frame_map(&to, &out, converted, GST_MAP_WRITE)) {
        GstVideoConverter *converter = gst_video_converter_new(&in, &out, nullptr);
        if (converter) {
          gst_video_converter_frame(converter, &from, &to);
          gst_video_converter_free(converter);
        }
        gst_video_frame_unmap(&to);
        GstCaps *outCaps = gst_video_info_to_caps(&out);
        GstSample *sample = gst_sample_new(converted, outCaps, nullptr, nullptr);
        // The picture keeps the converted buffer; nothing is copied again.
        if (converter)
          image = TFrameMailbox::Wrap(sample);
        gst_sample_unref(sample);
        gst_caps_unref(outCaps);
      }
      gst_video_frame_unmap(&from);
    }
    gst_buffer_unref(converted);
  }
  gst_buffer_unref(buffer);
  gst_caps_unref(caps);
  return image;
}

QImage TFrameSink::Picture(GstSample *sample) {
  GstCaps *caps = gst_sample_get_caps(sample);
  GstBuffer *buffer = gst_sample_get_buffer(sample);
  GstVideoInfo info;
  if (!caps || !buffer || !gst_video_info_from_caps(&info, caps) || info.width <= 0 ||
      info.height <= 0)
    return {};
  const int parN = info.par_n > 0 ? info.par_n : 1, parD = info.par_d > 0 ? info.par_d : 1;
  const QSize own(info.width, info.height);
  const QSize display(int(qint64(info.width) * parN / parD), info.height);
  QSize size;
  {
    QMutexLocker lock(&m_lock);
    size = m_stretch ? m_shown : FitInside(display, m_shown);
  }
  if (size.isEmpty())
    size = m_options.SquarePixels ? display : own;
  // A picture already as it is shown is wrapped, not copied.
  if (size == own && GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_BGRx)
    return TFrameMailbox::Wrap(sample);
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
    return {};
  QImage picture = m_converter.Convert(frame, size);
  gst_video_frame_unmap(&frame);
  return picture;
}

GstFlowReturn TFrameSink::OnSample(GstElement *sink, gpointer data, bool preroll) {
  auto *self = static_cast<TFrameSink *>(data);
  GstSample *sample = preroll ? gst_app_sink_pull_preroll(GST_APP_SINK(sink))
                              : gst_app_sink_pull_sample(GST_APP_SINK(sink));
  if (sample) {
    if (self->m_options.ConvertsHere)
      self->m_mailbox.Post(self->Picture(sample));
    else
      self->m_mailbox.Post(sample);
    gst_sample_unref(sample);
  }
  return GST_FLOW_OK;
}
