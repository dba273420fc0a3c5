/*
 * Runs one capture device as a live GStreamer pipeline of source, caps filter, decoder and frame
 * sink, and reports pictures or a failure. Start() builds the chain, listens on the bus before it
 * sets the pipeline going, and leaves a timer to catch a device that starts but sends nothing.
 * Frames pass from the sink into a mailbox, from which LatestFrame() takes the newest. Stop()
 * undoes all of it and is also the first step of Start() and of Fail().
 */
#include "TCameraFeed.h"

#include "GstRuntime.h"
#include "TFrameMailbox.h"
#include "TFrameSink.h"
#include "TGstBus.h"
#include "TGstGeneration.h"

#include <gst/gst.h>

class TCameraFeedPrivate {
public:
  explicit TCameraFeedPrivate(TCameraFeed *owner) : q(owner) {}

  TCameraFeed *q;
  GstElement *pipeline = nullptr;
  // Moves on with each pipeline: notes of a stopped one do not count.
  TGstGeneration generation;
  // Order matters from here: each member is built with a reference to one above it, and they are
  // destroyed in reverse.
  TGstBus bus{q, generation};
  TFrameMailbox frames{q, generation, TFrameMailbox::TRearm::OnTake,
                       [this] { emit q->FrameReady(); }};
  // Only the newest picture matters; a slow window drops the older ones.
  // The picture as it came is kept for photos, whatever size is shown.
  TFrameSink frameSink{frames, {.Format = "RGB", .Live = true, .KeepFull = true}};
};

namespace {

GstElement *Make(const char *factory) {
  return gst_element_factory_make(factory, nullptr);
}

} // namespace

TCameraFeed::TCameraFeed(QObject *parent)
    : QObject(parent), d(std::make_unique<TCameraFeedPrivate>(this)) {
  EnsureGstInit();
  m_firstFrameTimer.setSingleShot(true);
  m_firstFrameTimer.setInterval(5000);
  connect(&m_firstFrameTimer, &QTimer::timeout, this, [this] {
    // The time is rounded up to whole seconds and never shown as 0: 5000 ms gives 5, 1500 ms gives
    // 2.
    if (d->pipeline && d->frames.Latest().isNull())
      Fail(QStringLiteral("设备在 %1 秒内没有送来画面")
               .arg(qMax(1, (m_firstFrameTimer.interval() + 999) / 1000)));
  });
}

TCameraFeed::~TCameraFeed() {
  Stop();
}

bool TCameraFeed::Start(const TCaptureDevice &device, const TCaptureFormat &format) {
  Stop();
  m_error.clear();
  m_device = device;
  m_format = format;
  if (device.IsNull()) {
    m_error = QStringLiteral("设备不存在");
    return false;
  }
  GstElement *source = TCaptureDevices::CreateSource(device);
  if (!source) {
    m_error = QStringLiteral("无法打开设备");
    return false;
  }
  GstElement *pipeline = gst_pipeline_new("camora-live");
  GstElement *chosen = Make("capsfilter");
  // A JPEG-delivering format needs a decoder before the conversion.
  GstElement *decoder =
      format.mediaType == QLatin1String("image/jpeg") ? Make("jpegdec") : Make("identity");
  GstElement *show =
      gst_parse_bin_from_description(d->frameSink.Description().constData(), TRUE, nullptr);
  if (!pipeline || !chosen || !decoder || !show) {
    // No element is in a bin yet, so each is let go on its own; sinking first turns the floating
    // reference into one that can be dropped.
    for (GstElement *e : {source, pipeline, chosen, decoder, show})
      if (e)
        gst_object_unref(gst_object_ref_sink(e));
    m_error = QStringLiteral("缺少视频转换组件");
    return false;
  }
  if (!format.caps.isEmpty()) {
    GstCaps *caps = gst_caps_from_string(format.caps.toUtf8().constData());
    g_object_set(chosen, "caps", caps, nullptr);
    gst_caps_unref(caps);
  }
  gst_bin_add_many(GST_BIN(pipeline), source, chosen, decoder, show, nullptr);
  if (!gst_element_link_many(source, chosen, decoder, show, nullptr) ||
      !d->frameSink.Attach(show)) {
    // The pipeline owns the four elements since the add, so this frees them too.
    gst_object_unref(pipeline);
    m_error = QStringLiteral("设备不支持所选的格式");
    return false;
  }
  d->bus.Attach(pipeline, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS),
                [this](GstMessage *message) {
                  QString reason = QStringLiteral("设备停止送出画面");
                  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                    GError *error = nullptr;
                    gst_message_parse_error(message, &error, nullptr);
                    reason = QStringLiteral("设备出错");
                    if (error && error->message && *error->message)
                      reason += QStringLiteral("（%1）").arg(QString::fromUtf8(error->message));
                    g_clear_error(&error);
                  }
                  Fail(reason);
                });

  d->pipeline = pipeline;
  // A pipeline may go on starting after this call, so the state is waited for. Only an outright
  // failure ends the start here; if the wait runs out, the first-frame timer takes over the watch.
  const GstStateChangeReturn ret = gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstState state = GST_STATE_NULL;
  if (ret == GST_STATE_CHANGE_FAILURE ||
      gst_element_get_state(pipeline, &state, nullptr, GstClockTime(m_startMs) * GST_MSECOND) ==
          GST_STATE_CHANGE_FAILURE) {
    Stop();
    m_error = QStringLiteral("设备无法启动");
    return false;
  }
  m_firstFrameTimer.start();
  return true;
}

void TCameraFeed::Stop() {
  m_firstFrameTimer.stop();
  if (!d->pipeline)
    return;
  GstElement *pipeline = d->pipeline;
  d->pipeline = nullptr;
  // Going to NULL returns after the streaming threads have stopped, so the sink is not detached
  // under a running one.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  d->bus.Detach();
  d->frameSink.Detach();
  gst_object_unref(pipeline);
  // The streaming threads have ended: notes of this pipeline still queued no
  // longer count, and a stopped device shows nothing.
  d->generation.Next();
  d->frames.Clear();
}

bool TCameraFeed::Running() const {
  return d->pipeline != nullptr;
}

QImage TCameraFeed::LatestFrame() const {
  return d->frames.Take();
}

QImage TCameraFeed::FullFrame() const {
  return d->pipeline ? d->frameSink.FullFrame() : QImage();
}

void TCameraFeed::SetShownSize(const QSize &size, TFit fit) {
  d->frameSink.SetShownSize(size, fit == TFit::Stretch);
}

QSize TCameraFeed::ShownSize() const {
  return d->frameSink.ShownSize();
}

void TCameraFeed::Fail(const QString &reason) {
  // The signal goes out last, with the feed already stopped, so a slot may call Start() again
  // without having it undone.
  Stop();
  m_error = reason;
  emit Failed(reason);
}
