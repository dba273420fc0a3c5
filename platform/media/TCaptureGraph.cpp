#include "TCaptureGraph.h"

#include "PlatNames.h"

#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <atomic>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

class TCaptureGraphPrivate {
public:
  explicit TCaptureGraphPrivate(TCaptureGraph *owner) : q(owner) {}
  ~TCaptureGraphPrivate() { Teardown(); }

  bool Build(const TCaptureConfig &c, QString &error);
  // A chain from a gst-launch description, added to the pipeline.
  GstElement *AddChain(const QByteArray &desc, QString &error);
  void Teardown();
  void OnBus(quint64 gen, GstMessageType type, const QString &text);
  void EndFinishing(bool ok);
  void AnnounceFrame();
  static GstFlowReturn OnNewSample(GstAppSink *sink, gpointer data);
  static GstBusSyncReply OnBusSync(GstBus *bus, GstMessage *msg, gpointer data);
  static GstPadProbeReturn CountProbe(GstPad *, GstPadProbeInfo *info, gpointer counter);

  TCaptureGraph *q;
  GstElement *pipeline = nullptr;
  TCaptureConfig config;
  bool recording = false;
  bool finishing = false;
  quint64 generation = 0;
  QString lastError;
  QTimer finishTimer;
  QTimer pictureTimer;
  std::atomic<quint64> framesCaptured{0};
  std::atomic<quint64> framesRecorded{0};
  std::atomic<bool> framePending{false};
  mutable QMutex mutex;
  QImage frame;
};

struct TCaptureBusTag {
  QPointer<TCaptureGraph> q;
  quint64 gen;
};

namespace {

// Whether the AVI writer takes caps as they are.
bool AviTakes(const QString &capsText, const char *padTemplate) {
  if (capsText.isEmpty())
    return false;
  GstElementFactory *f = gst_element_factory_find("avimux");
  if (!f)
    return false;
  bool ok = false;
  GstCaps *caps = gst_caps_from_string(capsText.toUtf8().constData());
  for (const GList *l = gst_element_factory_get_static_pad_templates(f); l && caps; l = l->next) {
    auto *t = static_cast<GstStaticPadTemplate *>(l->data);
    if (qstrcmp(t->name_template, padTemplate) != 0)
      continue;
    GstCaps *tc = gst_static_caps_get(&t->static_caps);
    ok = gst_caps_can_intersect(caps, tc);
    gst_caps_unref(tc);
  }
  if (caps)
    gst_caps_unref(caps);
  gst_object_unref(f);
  return ok;
}

QString ErrorText(GstMessage *msg) {
  GError *err = nullptr;
  gchar *dbg = nullptr;
  gst_message_parse_error(msg, &err, &dbg);
  QString text = QString::fromUtf8(err ? err->message : "error");
  g_clear_error(&err);
  g_free(dbg);
  return text;
}

} // namespace

GstElement *TCaptureGraphPrivate::AddChain(const QByteArray &desc, QString &error) {
  GError *err = nullptr;
  GstElement *bin = gst_parse_bin_from_description(desc.constData(), TRUE, &err);
  if (!bin) {
    error = QString::fromUtf8(err ? err->message : "cannot build") + QLatin1String(": ") +
            QString::fromUtf8(desc);
    g_clear_error(&err);
    return nullptr;
  }
  gst_bin_add(GST_BIN(pipeline), bin);
  return bin;
}

bool TCaptureGraphPrivate::Build(const TCaptureConfig &c, QString &error) {
  pipeline = gst_pipeline_new("capture");
  const bool record = !c.recordFile.isEmpty();
  GstElement *mux = nullptr;
  if (record) {
    GstElement *sink = gst_element_factory_make("filesink", nullptr);
    mux = gst_element_factory_make("avimux", nullptr);
    if (!sink || !mux) {
      error = QStringLiteral("no AVI writer");
      return false;
    }
    g_object_set(sink, "location", plat::NameToBytes(c.recordFile).constData(), "async", FALSE,
                 nullptr);
    gst_bin_add_many(GST_BIN(pipeline), mux, sink, nullptr);
    gst_element_link(mux, sink);
  }

  if (!c.video.IsNull()) {
    GstElement *src = TCaptureDevices::CreateSource(c.video);
    if (!src) {
      error = QStringLiteral("the video device cannot be opened");
      return false;
    }
    gst_bin_add(GST_BIN(pipeline), src);
    QString caps = c.videoCaps;
    if (caps.isEmpty() && !c.video.formats.isEmpty())
      caps = c.video.formats.first().caps;
    GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
    if (!caps.isEmpty()) {
      GstCaps *gc = gst_caps_from_string(caps.toUtf8().constData());
      g_object_set(filter, "caps", gc, nullptr);
      if (gc)
        gst_caps_unref(gc);
    }
    GstElement *tee = gst_element_factory_make("tee", nullptr);
    gst_bin_add_many(GST_BIN(pipeline), filter, tee, nullptr);
    if (!gst_element_link_many(src, filter, tee, nullptr)) {
      error = QStringLiteral("the video device refuses the format");
      return false;
    }
    GstPad *fsrc = gst_element_get_static_pad(filter, "src");
    gst_pad_add_probe(fsrc, GST_PAD_PROBE_TYPE_BUFFER, &CountProbe, &framesCaptured, nullptr);
    gst_object_unref(fsrc);

    const bool jpeg = caps.startsWith(QLatin1String("image/jpeg"));
    const bool raw = caps.startsWith(QLatin1String("video/x-raw"));
    if (c.preview) {
      // The picture path may fall behind without holding up the file: it
      // drops old frames instead of waiting.
      const QByteArray decode = jpeg ? "jpegdec ! " : raw ? "" : "decodebin ! ";
      GstElement *show = AddChain(
          "queue leaky=downstream max-size-buffers=2 max-size-time=0 max-size-bytes=0 ! " + decode +
              "videoconvert ! video/x-raw,format=BGRx ! "
              "appsink name=frames sync=false max-buffers=1 drop=true "
              "enable-last-sample=false",
          error);
      if (!show || !gst_element_link(tee, show))
        return false;
      GstElement *app = gst_bin_get_by_name(GST_BIN(show), "frames");
      GstAppSinkCallbacks cb{};
      cb.new_sample = &OnNewSample;
      gst_app_sink_set_callbacks(GST_APP_SINK(app), &cb, this, nullptr);
      gst_object_unref(app);
    }
    if (record) {
      // As delivered where the AVI holds it; MJPEG otherwise.
      const QByteArray conv =
          AviTakes(caps, "video_%u")
              ? ""
              : (raw ? "videoconvert ! jpegenc ! " : "decodebin ! videoconvert ! jpegenc ! ");
      GstElement *store = AddChain("queue max-size-buffers=0 max-size-time=3000000000 "
                                   "max-size-bytes=0 ! " +
                                       conv + "identity name=stored",
                                   error);
      if (!store || !gst_element_link(tee, store) || !gst_element_link(store, mux)) {
        if (error.isEmpty())
          error = QStringLiteral("the AVI writer refuses the video");
        return false;
      }
      GstElement *stored = gst_bin_get_by_name(GST_BIN(store), "stored");
      GstPad *pad = gst_element_get_static_pad(stored, "src");
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &CountProbe, &framesRecorded, nullptr);
      gst_object_unref(pad);
      gst_object_unref(stored);
    }
  }

  if (record && !c.audio.IsNull()) {
    GstElement *src = TCaptureDevices::CreateSource(c.audio);
    if (!src) {
      error = QStringLiteral("the audio device cannot be opened");
      return false;
    }
    gst_bin_add(GST_BIN(pipeline), src);
    QByteArray chain = "capsfilter name=fmt ! queue max-size-buffers=0 max-size-bytes=0 "
                       "max-size-time=3000000000 ! ";
    if (!AviTakes(c.audioCaps, "audio_%u"))
      chain += "audioconvert ! audioresample ! audio/x-raw,format=S16LE ! ";
    GstElement *sound = AddChain(chain + "identity", error);
    if (!sound)
      return false;
    if (!c.audioCaps.isEmpty()) {
      GstElement *fmt = gst_bin_get_by_name(GST_BIN(sound), "fmt");
      GstCaps *gc = gst_caps_from_string(c.audioCaps.toUtf8().constData());
      g_object_set(fmt, "caps", gc, nullptr);
      if (gc)
        gst_caps_unref(gc);
      gst_object_unref(fmt);
    }
    if (!gst_element_link(src, sound) || !gst_element_link(sound, mux)) {
      error = QStringLiteral("the audio device refuses the format");
      return false;
    }
  }
  return true;
}

GstPadProbeReturn TCaptureGraphPrivate::CountProbe(GstPad *, GstPadProbeInfo *, gpointer counter) {
  ++*static_cast<std::atomic<quint64> *>(counter);
  return GST_PAD_PROBE_OK;
}

GstFlowReturn TCaptureGraphPrivate::OnNewSample(GstAppSink *sink, gpointer data) {
  auto *d = static_cast<TCaptureGraphPrivate *>(data);
  GstSample *s = gst_app_sink_pull_sample(sink);
  if (!s)
    return GST_FLOW_OK;
  GstVideoInfo info;
  GstBuffer *buf = gst_sample_get_buffer(s);
  GstCaps *caps = gst_sample_get_caps(s);
  GstVideoFrame vf;
  if (buf && caps && gst_video_info_from_caps(&info, caps) &&
      gst_video_frame_map(&vf, &info, buf, GST_MAP_READ)) {
    const QImage view(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&vf, 0)),
                      GST_VIDEO_FRAME_WIDTH(&vf), GST_VIDEO_FRAME_HEIGHT(&vf),
                      GST_VIDEO_FRAME_PLANE_STRIDE(&vf, 0), QImage::Format_RGB32);
    QImage copy = view.copy();
    gst_video_frame_unmap(&vf);
    {
      QMutexLocker lock(&d->mutex);
      d->frame = copy;
    }
    d->AnnounceFrame();
  }
  gst_sample_unref(s);
  return GST_FLOW_OK;
}

void TCaptureGraphPrivate::AnnounceFrame() {
  if (framePending.exchange(true))
    return; // the window has not taken the previous one yet
  const quint64 gen = generation;
  QPointer<TCaptureGraph> guard(q);
  QMetaObject::invokeMethod(
      q,
      [this, guard, gen] {
        if (!guard)
          return;
        framePending = false;
        if (gen != generation || !pipeline)
          return;
        pictureTimer.stop();
        QImage f;
        {
          QMutexLocker lock(&mutex);
          f = frame;
        }
        if (!f.isNull())
          emit q->FrameReady(f);
      },
      Qt::QueuedConnection);
}

GstBusSyncReply TCaptureGraphPrivate::OnBusSync(GstBus *, GstMessage *msg, gpointer data) {
  auto *tag = static_cast<TCaptureBusTag *>(data);
  const GstMessageType type = GST_MESSAGE_TYPE(msg);
  QString text;
  if (type == GST_MESSAGE_ERROR)
    text = ErrorText(msg);
  if (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_EOS) {
    QPointer<TCaptureGraph> guard = tag->q;
    const quint64 gen = tag->gen;
    if (guard)
      QMetaObject::invokeMethod(
          guard.data(),
          [guard, gen, type, text] {
            if (guard)
              guard->d->OnBus(gen, type, text);
          },
          Qt::QueuedConnection);
  }
  // Nobody pops this bus; a dropped message is ours to release (it holds
  // its source, and with it the pipeline).
  gst_message_unref(msg);
  return GST_BUS_DROP;
}

void TCaptureGraphPrivate::OnBus(quint64 gen, GstMessageType type, const QString &text) {
  if (gen != generation || !pipeline)
    return;
  if (type == GST_MESSAGE_EOS) {
    if (finishing)
      EndFinishing(true);
    return;
  }
  lastError = text;
  if (finishing) {
    EndFinishing(false); // the file cannot be completed now
    return;
  }
  emit q->GraphError(text);
}

void TCaptureGraphPrivate::EndFinishing(bool ok) {
  const QString file = config.recordFile;
  finishing = false;
  finishTimer.stop();
  Teardown();
  emit q->Finished(file, ok);
}

void TCaptureGraphPrivate::Teardown() {
  pictureTimer.stop();
  finishTimer.stop();
  if (pipeline) {
    // NULL joins every streaming thread, so no callback runs after this.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    pipeline = nullptr;
  }
  ++generation;
  recording = false;
  finishing = false;
  framePending = false;
  QMutexLocker lock(&mutex);
  frame = QImage();
}

TCaptureGraph::TCaptureGraph(QObject *parent)
    : TLiveGraph(parent), d(new TCaptureGraphPrivate(this)) {
  d->finishTimer.setSingleShot(true);
  d->pictureTimer.setSingleShot(true);
  connect(&d->finishTimer, &QTimer::timeout, this, [this] {
    if (d->finishing)
      d->EndFinishing(false);
  });
  connect(&d->pictureTimer, &QTimer::timeout, this, [this] {
    if (d->pipeline && !d->finishing && d->framesCaptured == 0) {
      d->lastError = QStringLiteral("the video device delivers no picture");
      emit GraphError(d->lastError);
    }
  });
}

TCaptureGraph::~TCaptureGraph() {
  if (d->recording || d->finishing) {
    // Last chance for the file's index; bounded, the window is going away.
    if (!d->finishing) {
      gst_element_send_event(d->pipeline, gst_event_new_eos());
      d->finishing = true;
    }
    GstBus *bus = gst_element_get_bus(d->pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    if (GstMessage *m =
            gst_bus_timed_pop_filtered(bus, GstClockTime(m_finishMs) * GST_MSECOND,
                                       GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)))
      gst_message_unref(m);
    gst_object_unref(bus);
  }
  d->Teardown();
}

bool TCaptureGraph::Start(const TCaptureConfig &config) {
  if (d->pipeline)
    d->Teardown();
  gst_init(nullptr, nullptr);
  d->config = config;
  d->lastError.clear();
  d->framesCaptured = 0;
  d->framesRecorded = 0;
  QString error;
  if (!d->Build(config, error)) {
    d->lastError = error;
    d->Teardown();
    return false;
  }
  GstBus *bus = gst_element_get_bus(d->pipeline);
  gst_bus_set_sync_handler(bus, &TCaptureGraphPrivate::OnBusSync,
                           new TCaptureBusTag{this, d->generation},
                           [](gpointer t) { delete static_cast<TCaptureBusTag *>(t); });
  gst_object_unref(bus);
  if (gst_element_set_state(d->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // The reason is on the bus: a device busy or gone, a file not writable.
    GstBus *b = gst_element_get_bus(d->pipeline);
    gst_bus_set_sync_handler(b, nullptr, nullptr, nullptr);
    if (GstMessage *m = gst_bus_pop_filtered(b, GST_MESSAGE_ERROR)) {
      d->lastError = ErrorText(m);
      gst_message_unref(m);
    }
    gst_object_unref(b);
    if (d->lastError.isEmpty())
      d->lastError = QStringLiteral("the capture graph does not start");
    d->Teardown();
    return false;
  }
  d->recording = !config.recordFile.isEmpty();
  if (!config.video.IsNull())
    d->pictureTimer.start(m_noPictureMs);
  return true;
}

bool TCaptureGraph::Stop() {
  if (d->finishing)
    return false;
  if (!d->pipeline)
    return true;
  if (!d->recording) {
    d->Teardown();
    return true;
  }
  d->recording = false;
  d->finishing = true;
  d->pictureTimer.stop();
  // End of stream from every source: the writer then completes its index.
  gst_element_send_event(d->pipeline, gst_event_new_eos());
  d->finishTimer.start(m_finishMs);
  return false;
}

void TCaptureGraph::StopAndWait() {
  if (Stop())
    return;
  QEventLoop loop;
  connect(this, &TCaptureGraph::Finished, &loop, &QEventLoop::quit);
  if (d->finishing)
    loop.exec();
}

bool TCaptureGraph::Running() const {
  return d->pipeline != nullptr;
}
bool TCaptureGraph::Recording() const {
  return d->recording;
}
bool TCaptureGraph::Finishing() const {
  return d->finishing;
}
QString TCaptureGraph::RecordFile() const {
  return d->config.recordFile;
}
const TCaptureConfig &TCaptureGraph::Config() const {
  return d->config;
}
quint64 TCaptureGraph::FramesCaptured() const {
  return d->framesCaptured;
}
quint64 TCaptureGraph::FramesRecorded() const {
  return d->framesRecorded;
}
QString TCaptureGraph::LastError() const {
  return d->lastError;
}

QImage TCaptureGraph::CurrentFrame() const {
  QMutexLocker lock(&d->mutex);
  return d->frame;
}

TMediaTime TCaptureGraph::Position() const {
  if (!d->pipeline)
    return 0;
  GstClock *clock = gst_element_get_clock(d->pipeline);
  if (!clock)
    return 0;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  const GstClockTime base = gst_element_get_base_time(d->pipeline);
  return now > base ? TMediaTime((now - base) / 100) : 0;
}

void TCaptureGraph::SetTimeouts(int finishMs, int noPictureMs) {
  m_finishMs = finishMs;
  m_noPictureMs = noPictureMs;
}
