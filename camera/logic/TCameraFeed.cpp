/*
 * Runs a GStreamer pipeline for one capture device and keeps its newest picture as an RGB QImage.
 * Start builds and plays the pipeline; its streaming threads deliver each picture through
 * OnNewSample to FrameArrived, which stores it under m_lock and queues FrameReady for the object's
 * own thread, where LatestFrame fetches it. Errors, end of stream and a missing first picture end
 * in Fail, which stops the pipeline and emits Failed. Stop may be called at any time and runs
 * before each new start and on destruction.
 */
#include "TCameraFeed.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QPointer>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

namespace {

// Bus notes of one pipeline; the handler runs on streaming threads.
struct BusTag {
  QPointer<TCameraFeed> feed;
  // Compared with g_generation when a queued note is handled; a mismatch means its pipeline is
  // gone.
  unsigned generation;
};

unsigned g_generation = 0;

GstElement *Make(const char *factory, const char *name = nullptr) {
  return gst_element_factory_make(factory, name);
}

} // namespace

TCameraFeed::TCameraFeed(QObject *parent) : QObject(parent) {
  if (!gst_is_initialized())
    gst_init(nullptr, nullptr);
  m_firstFrameTimer.setSingleShot(true);
  m_firstFrameTimer.setInterval(5000);
  connect(&m_firstFrameTimer, &QTimer::timeout, this, [this] {
    // The seconds are rounded up and never shown as 0: 5000 ms gives (5000 + 999) / 1000 = 5.
    if (m_pipeline && !m_gotFrame)
      Fail(QStringLiteral("设备在 %1 秒内没有送来画面")
               .arg(qMax(1, (m_firstFrameTimer.interval() + 999) / 1000)));
  });
}

TCameraFeed::~TCameraFeed() {
  Stop();
}

// A refusal here returns false with the reason in m_error and emits no Failed. The call can block
// for up to 5 seconds while the device changes state.
bool TCameraFeed::Start(const TCaptureDevice &device, const TCaptureFormat &format) {
  Stop();
  m_error.clear();
  m_device = device;
  m_format = format;
  m_gotFrame = false;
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
  GstElement *convert = Make("videoconvert");
  GstElement *rgb = Make("capsfilter");
  GstElement *sink = Make("appsink");
  // A JPEG-delivering format needs a decoder before the conversion.
  GstElement *decoder =
      format.mediaType == QLatin1String("image/jpeg") ? Make("jpegdec") : Make("identity");
  if (!pipeline || !chosen || !convert || !rgb || !sink || !decoder) {
    // No bin owns these elements yet: ref_sink turns a floating reference into a real one, so the
    // unref releases it.
    for (GstElement *e : {source, pipeline, chosen, convert, rgb, sink, decoder})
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
  GstCaps *rgbCaps = gst_caps_from_string("video/x-raw,format=RGB");
  g_object_set(rgb, "caps", rgbCaps, nullptr);
  gst_caps_unref(rgbCaps);
  // Only the newest picture matters; a slow window drops the older ones.
  g_object_set(sink, "max-buffers", 1u, "drop", TRUE, "sync", FALSE, "enable-last-sample", FALSE,
               nullptr);
  gst_bin_add_many(GST_BIN(pipeline), source, chosen, decoder, convert, rgb, sink, nullptr);
  if (!gst_element_link_many(source, chosen, decoder, convert, rgb, sink, nullptr)) {
    // The bin took ownership of the elements when they were added, so releasing the pipeline
    // releases them too.
    gst_object_unref(pipeline);
    m_error = QStringLiteral("设备不支持所选的格式");
    return false;
  }
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = [](GstAppSink *s, gpointer self) -> GstFlowReturn {
    return GstFlowReturn(OnNewSample(GST_ELEMENT(s), self));
  };
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);

  GstBus *bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(
      bus,
      [](GstBus *, GstMessage *message, gpointer data) -> GstBusSyncReply {
        auto *tag = static_cast<BusTag *>(data);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ||
            GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
          QString detail;
          if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError *error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            // The text is copied because the message is released before the queued call runs.
            detail = QString::fromUtf8(error ? error->message : "");
            g_clear_error(&error);
          }
          const bool eos = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
          const unsigned generation = tag->generation;
          QPointer<TCameraFeed> feed = tag->feed;
          if (feed)
            QMetaObject::invokeMethod(
                feed.data(),
                [feed, generation, detail, eos] {
                  // If the first pipeline has number 1, Stop raises the counter to 2 and the next
                  // Start takes 3, so a late note carrying 1 is dropped instead of failing the new
                  // pipeline.
                  if (!feed || generation != g_generation)
                    return;
                  QString reason =
                      eos ? QStringLiteral("设备停止送出画面") : QStringLiteral("设备出错");
                  if (!detail.isEmpty())
                    reason += QStringLiteral("（%1）").arg(detail);
                  feed->Fail(reason);
                },
                Qt::QueuedConnection);
        }
        // Nobody pops this bus: release every note here.
        gst_message_unref(message);
        return GST_BUS_DROP;
      },
      new BusTag{this, ++g_generation}, [](gpointer data) { delete static_cast<BusTag *>(data); });
  gst_object_unref(bus);

  // Set before playing, so that Stop can take down a pipeline that fails to start.
  m_pipeline = pipeline;
  const GstStateChangeReturn ret = gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstState state = GST_STATE_NULL;
  // Only an outright failure counts. A device still changing state after 5 seconds passes, and the
  // first-frame timer then watches it.
  if (ret == GST_STATE_CHANGE_FAILURE ||
      gst_element_get_state(pipeline, &state, nullptr, 5 * GST_SECOND) ==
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
  if (!m_pipeline)
    return;
  GstElement *pipeline = m_pipeline;
  m_pipeline = nullptr;
  ++g_generation; // notes of this pipeline still queued no longer count
  // Waits for the streaming threads, so m_lock must not be held here: one of them may be waiting
  // for it in FrameArrived.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  GstBus *bus = gst_element_get_bus(pipeline);
  // Replacing the handler also runs its destroy function, which deletes the BusTag.
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  // The streaming threads have ended: a stopped device shows nothing.
  QMutexLocker lock(&m_lock);
  m_frame = QImage();
}

QImage TCameraFeed::LatestFrame() const {
  QMutexLocker lock(&m_lock);
  // Cleared under the same lock that guards the picture, so one stored after this fetch is
  // announced again.
  m_announced = false;
  return m_frame;
}

int TCameraFeed::OnNewSample(GstElement *sink, void *self) {
  auto *feed = static_cast<TCameraFeed *>(self);
  GstSample *sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
  // No sample comes once the sink has stopped or reached its end.
  if (!sample)
    return GST_FLOW_OK;
  GstVideoInfo info;
  GstVideoFrame frame;
  if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
      gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
    // Rows may be padded, hence the explicit stride: 642 RGB pixels take 1926 bytes, usually
    // stored as 1928.
    const QImage view(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                      GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
                      GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB888);
    // The view only borrows the mapped buffer, so a deep copy must be made before the unmap.
    feed->FrameArrived(view.copy());
    gst_video_frame_unmap(&frame);
  }
  gst_sample_unref(sample);
  return GST_FLOW_OK;
}

void TCameraFeed::FrameArrived(const QImage &frame) {
  {
    QMutexLocker lock(&m_lock);
    m_frame = frame;
  }
  m_gotFrame = true;
  // One announcement until the window fetches; the window thread never
  // falls behind a fast device.
  if (!m_announced.exchange(true))
    QMetaObject::invokeMethod(this, &TCameraFeed::FrameReady, Qt::QueuedConnection);
}

void TCameraFeed::Fail(const QString &reason) {
  // Stop comes first, so a slot connected to Failed finds the feed stopped and may call Start
  // again.
  Stop();
  m_error = reason;
  emit Failed(reason);
}
