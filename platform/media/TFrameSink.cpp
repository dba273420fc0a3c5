#include "TFrameSink.h"

#include "GstRuntime.h"
#include "VideoFit.h"

#include <QMutexLocker>
#include <QTransform>
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
#include <gst/video/videooverlay.h>

namespace {
constexpr char kInput[] = "vidora-input";
constexpr char kScale[] = "vidora-scale";
constexpr char kShown[] = "vidora-shown";
constexpr char kFrames[] = "vidora-frames";
} // namespace

QByteArray TFrameSink::Description() const {
  QMutexLocker lock(&m_lock);
  QByteArray sink = QByteArray("appsink name=") + kFrames + " enable-last-sample=false";
  sink += m_options.Live ? " sync=false max-buffers=1 drop=true" : " max-buffers=2";
  // Drawn by the X server from the sink's shared-memory images; the window
  // thread handles no frame. The sink keeps the last one for snapshots.
  // Without the X sink (a system without it) the frames go to the window.
  GstElementFactory *xsink = m_overlay ? gst_element_factory_find("ximagesink") : nullptr;
  m_drawing = xsink != nullptr;
  if (xsink)
    gst_object_unref(xsink);
  if (m_drawing)
    sink = QByteArray("ximagesink name=") + kFrames + " handle-events=false sync=false qos=false";
  if (m_options.ConvertsHere)
    return sink + " caps=video/x-raw";
  // No borders: a fitted size is off the exact aspect by a rounding at most.
  // Converted first, then scaled: the converter's own scaling (one step)
  // costs more for the decoders' planar pictures (measured).
  // A live picture, shown as it comes (the recording and photos take the
  // frames at their own size), is converted and scaled in one pass, by the
  // nearest pixel and with the colour samples taken as they are instead of
  // interpolated: a third of the cost of converting and then scaling
  // smoothly, and only the pixels shown are converted.
  const QByteArray convertScale =
      m_options.Live
          ? QByteArray("videoconvertscale method=nearest-neighbour chroma-mode=none name=")
          : QByteArray("videoconvert ! videoscale name=");
  return QByteArray("capsfilter name=") + kInput + " ! " + convertScale + kScale +
         " add-borders=false ! capsfilter name=" + kShown + " caps=\"" + CapsText() + "\" ! " +
         sink;
}

QSize TFrameSink::Fitted(const QSize &picture) const {
  QSize area = m_shown;
  // A shape without a place to show it in keeps the picture's height.
  if (area.isEmpty() && !m_aspect.isEmpty() && !picture.isEmpty())
    area = QSize(int(qint64(picture.height()) * m_aspect.width() / m_aspect.height()),
                 picture.height());
  return (m_stretch || m_fill) ? m_shown : FitInside(m_aspect.isEmpty() ? picture : m_aspect, area);
}

QByteArray TFrameSink::CapsText() const {
  // The X sink takes the layouts of its screen.
  QByteArray caps =
      m_drawing ? QByteArray("video/x-raw") : QByteArray("video/x-raw,format=") + m_options.Format;
  const QSize fitted = Fitted(m_display); // turned already, if it is
  if (!fitted.isEmpty())
    return caps + ",width=" + QByteArray::number(fitted.width()) +
           ",height=" + QByteArray::number(fitted.height()) + ",pixel-aspect-ratio=1/1";
  if (m_options.SquarePixels)
    caps += ",pixel-aspect-ratio=1/1";
  return caps;
}

bool TFrameSink::Attach(GstElement *bin) {
  Detach();
  if (m_options.ConvertsHere)
    return AttachSinkAlone(bin);
  GstElement *input = gst_bin_get_by_name(GST_BIN(bin), kInput);
  GstElement *scale = gst_bin_get_by_name(GST_BIN(bin), kScale);
  GstElement *filter = gst_bin_get_by_name(GST_BIN(bin), kShown);
  GstElement *appsink = gst_bin_get_by_name(GST_BIN(bin), kFrames);
  if (!input || !scale || !filter || !appsink) {
    for (GstElement *e : {input, scale, filter, appsink})
      if (e)
        gst_object_unref(e);
    return false;
  }
  GstPad *in = gst_element_get_static_pad(input, "sink");
  gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, &TFrameSink::OnCapsQuery, this,
                    nullptr);
  gst_object_unref(in);
  GstPad *pad = gst_element_get_static_pad(scale, "sink");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &TFrameSink::OnCaps, this, nullptr);
  if (m_options.KeepFull)
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &TFrameSink::OnFullBuffer, this, nullptr);
  gst_object_unref(pad);
  gst_object_unref(scale);

  if (GST_IS_APP_SINK(appsink)) {
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink *s, gpointer self) {
      return OnSample(GST_ELEMENT(s), self, false);
    };
    if (!m_options.Live)
      callbacks.new_preroll = [](GstAppSink *s, gpointer self) {
        return OnSample(GST_ELEMENT(s), self, true);
      };
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);
  } else if (GST_IS_VIDEO_OVERLAY(appsink)) {
    gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(appsink), guintptr(m_overlay));
    GstPad *in = gst_element_get_static_pad(appsink, "sink");
    gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, &TFrameSink::OnDrawnBuffer, this, nullptr);
    gst_object_unref(in);
  }

  {
    QMutexLocker lock(&m_lock);
    m_input = input;
    m_filter = filter;
    m_appsink = appsink;
    m_display = QSize();
    m_applied.clear();
    m_announced = QSize();
    Apply();
  }
  return true;
}

bool TFrameSink::AttachSinkAlone(GstElement *bin) {
  GstElement *appsink = gst_bin_get_by_name(GST_BIN(bin), kFrames);
  if (!appsink)
    return false;
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink *s, gpointer self) {
    return OnSample(GST_ELEMENT(s), self, false);
  };
  callbacks.new_preroll = [](GstAppSink *s, gpointer self) {
    return OnSample(GST_ELEMENT(s), self, true);
  };
  gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);
  QMutexLocker lock(&m_lock);
  m_appsink = appsink;
  m_display = QSize();
  return true;
}

void TFrameSink::Detach() {
  QMutexLocker lock(&m_lock);
  if (m_appsink) {
    if (GST_IS_APP_SINK(m_appsink)) {
      GstAppSinkCallbacks none{};
      gst_app_sink_set_callbacks(GST_APP_SINK(m_appsink), &none, nullptr, nullptr);
    }
    gst_object_unref(m_appsink);
  }
  for (GstElement *e : {m_input, m_filter})
    if (e)
      gst_object_unref(e);
  m_appsink = m_filter = m_input = nullptr;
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

void TFrameSink::SetOverlayWindow(quintptr window) {
  QMutexLocker lock(&m_lock);
  m_overlay = m_options.Live ? window : 0;
}

bool TFrameSink::DrawsOverlay() const {
  QMutexLocker lock(&m_lock);
  return m_appsink && GST_IS_VIDEO_OVERLAY(m_appsink);
}

void TFrameSink::ExposeOverlay() {
  GstElement *sink = nullptr;
  {
    QMutexLocker lock(&m_lock);
    if (m_appsink && GST_IS_VIDEO_OVERLAY(m_appsink))
      sink = GST_ELEMENT(gst_object_ref(m_appsink));
  }
  // Outside the lock: the sink waits for a frame it is drawing.
  if (sink) {
    gst_video_overlay_expose(GST_VIDEO_OVERLAY(sink));
    gst_object_unref(sink);
  }
}

QImage TFrameSink::DrawnFrame() const {
  GstSample *sample = nullptr;
  {
    QMutexLocker lock(&m_lock);
    if (!m_appsink || !GST_IS_VIDEO_OVERLAY(m_appsink))
      return {};
    g_object_get(m_appsink, "last-sample", &sample, nullptr);
  }
  if (!sample)
    return {};
  // The sink draws from its buffers again: the picture is copied out.
  const QImage frame = TFrameMailbox::Wrap(sample).copy();
  gst_sample_unref(sample);
  return frame;
}

GstPadProbeReturn TFrameSink::OnDrawnBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer data) {
  auto *self = static_cast<TFrameSink *>(data);
  GstCaps *caps = gst_pad_get_current_caps(pad);
  GstVideoInfo video;
  const bool known = caps && gst_video_info_from_caps(&video, caps);
  const QSize size = known ? QSize(video.width, video.height) : QSize();
  bool announce = false;
  {
    QMutexLocker lock(&self->m_lock);
    announce = known && size != self->m_announced;
    if (announce)
      self->m_announced = size;
  }
  if (announce) {
    // The owner learns that a picture is shown, and its size: a copy, as
    // the sink's own buffer goes back to it.
    GstBuffer *copy = gst_buffer_copy_deep(GST_PAD_PROBE_INFO_BUFFER(info));
    GstSample *sample = gst_sample_new(copy, caps, nullptr, nullptr);
    self->m_mailbox.Post(sample);
    gst_sample_unref(sample);
    gst_buffer_unref(copy);
  }
  if (caps)
    gst_caps_unref(caps);
  return GST_PAD_PROBE_OK;
}

void TFrameSink::SetPicture(const QSize &aspect, bool fill, int quarterTurns) {
  QMutexLocker lock(&m_lock);
  m_aspect = aspect.isEmpty() ? QSize() : aspect;
  m_fill = fill;
  m_turns = ((quarterTurns % 4) + 4) % 4;
  Apply();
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

GstPadProbeReturn TFrameSink::OnCapsQuery(GstPad *, GstPadProbeInfo *info, gpointer data) {
  GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
  auto *self = static_cast<TFrameSink *>(data);
  // A device's picture is left to negotiate as it always has.
  if (GST_QUERY_TYPE(query) != GST_QUERY_CAPS || self->m_options.Live)
    return GST_PAD_PROBE_OK;
  // Any size: an
  // element upstream that can scale keeps the medium's size and pixel
  // aspect, so the scaler here sees the medium as it is and makes every
  // shape and turn of it. Offered the shown size, it would scale to it
  // itself, and the next shape would follow that rather than the medium.
  AnswerCapsQuery(query, gst_caps_from_string("video/x-raw"));
  return GST_PAD_PROBE_HANDLED;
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
  QSize display(int(qint64(info.width) * parN / parD), info.height);
  QSize size;
  int turns = 0;
  {
    QMutexLocker lock(&m_lock);
    turns = m_turns;
    // The shape and the fit are those of the turned picture.
    if (turns % 2)
      display.transpose();
    m_display = display;
    size = Fitted(display);
  }
  if (size.isEmpty())
    size = m_options.SquarePixels ? display : (turns % 2 ? own.transposed() : own);
  // A picture already as it is shown is wrapped, not copied.
  if (turns == 0 && size == own && GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_BGRx)
    return TFrameMailbox::Wrap(sample);
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
    return {};
  // Drawn upright at the size that, turned, is the size shown; turned after
  // (one more pass over the shown pixels, only while the picture is turned).
  QImage picture = m_converter.Convert(frame, turns % 2 ? size.transposed() : size);
  gst_video_frame_unmap(&frame);
  if (turns != 0 && !picture.isNull())
    picture = picture.transformed(QTransform().rotate(90.0 * turns));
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
