#include "TMediaGraph.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <mutex>
#include <thread>

namespace {

constexpr qint64 kNsPerUnit = 100;

std::once_flag g_gstInit;

// Safe from any thread; a caller that comes while another thread runs it
// waits for it.
void EnsureGstInit() {
  std::call_once(g_gstInit, [] { gst_init(nullptr, nullptr); });
}

// The warm-up thread, joined as the process ends so it never runs on while
// the libraries it uses are torn down.
struct TWarmUpThread {
  std::thread thread;
  ~TWarmUpThread() {
    if (thread.joinable())
      thread.join();
  }
};

// A local file as it is now: a preload is taken over only while the file
// stays the same.
QString FileStamp(const QString &fileOrUrl) {
  if (fileOrUrl.contains(QLatin1String("://")))
    return QStringLiteral("url");
  const QFileInfo fi(fileOrUrl);
  return QString::number(fi.size()) + QLatin1Char('/') +
         QString::number(fi.lastModified().toMSecsSinceEpoch());
}

// A path or a URL as playbin wants it.
QByteArray ToUri(const QString &fileOrUrl) {
  if (fileOrUrl.contains(QLatin1String("://"))) {
    const QByteArray raw = fileOrUrl.toUtf8();
    if (gst_uri_is_valid(raw.constData()))
      return raw;
    return QUrl(fileOrUrl).toEncoded();
  }
  GError *err = nullptr;
  gchar *uri = gst_filename_to_uri(fileOrUrl.toUtf8().constData(), &err);
  if (!uri) {
    g_clear_error(&err);
    return {};
  }
  QByteArray out(uri);
  g_free(uri);
  return out;
}

// A sink from a gst-launch description (the environment override).
GstElement *SinkFromDescription(const QByteArray &desc) {
  GError *err = nullptr;
  GstElement *bin = gst_parse_bin_from_description(desc.constData(), TRUE, &err);
  if (!bin) {
    g_clear_error(&err);
    return nullptr;
  }
  return bin;
}

} // namespace

class TMediaGraphPrivate;

// The bus handler's context: whose pipeline, and which one of them.
struct BusTag {
  TMediaGraphPrivate *d;
  quint64 gen;
};

// Everything that touches GStreamer. Members read by streaming threads are
// atomics or guarded by mutex.
class TMediaGraphPrivate {
public:
  explicit TMediaGraphPrivate(TMediaGraph *owner) : q(owner) {}
  ~TMediaGraphPrivate() {
    DropSide();
    DestroyPipeline();
  }

  bool CreatePipeline(const QByteArray &uri);
  // A playbin for uri with our sinks, its bus reporting under gen.
  GstElement *BuildPipeline(const QByteArray &uri, quint64 gen);
  void DestroyPipeline();
  // Sets p to NULL (joining its threads), detaches its bus and frees it.
  static void ReleasePipeline(GstElement *&p);
  // The per-medium state of a freshly opened pipeline.
  void ResetOpenState();
  // Drops the preloaded pipeline, if any.
  void DropSide();
  // Makes the preloaded pipeline the graph's own (its frame included).
  void AdoptSide();
  // Announces the current frame to the window thread (at most one pending).
  void AnnounceFrame();
  // Waits until the pipeline has no pending state change, an error arrives or
  // timeoutMs passes. Returns the last get_state result.
  GstStateChangeReturn WaitSettled(int timeoutMs);
  // Re-opens the medium and decodes up to target without sending a seek,
  // for demuxers that cannot seek. Keeps the logical state.
  bool ReopenAt(qint64 targetNs, int timeoutMs);
  void CheckDuration();
  void CheckVideoSize();

  static GstBusSyncReply OnBusSync(GstBus *bus, GstMessage *msg, gpointer data);
  static GstBusSyncReply HandleBusMessage(GstMessage *msg, BusTag *tag);
  static GstFlowReturn OnNewSample(GstAppSink *sink, gpointer data);
  static GstFlowReturn OnNewPreroll(GstAppSink *sink, gpointer data);
  static GstPadProbeReturn OnSkipProbe(GstPad *pad, GstPadProbeInfo *info, gpointer data);
  void TakeSample(GstSample *sample);
  void Deliver(quint64 gen, GstMessageType type, const QString &text);

  TMediaGraph *q;
  bool active = false;
  GstElement *pipeline = nullptr;
  QString file;
  QByteArray uri;
  // The player's view of the graph: stopped although the pipeline is paused
  // (prerolled, so duration and seeking work as they do on a stopped graph).
  bool stopped = true;
  // The state asked for last (Play rather than Pause/Stop).
  bool playing = false;
  bool unseekable = false;
  // After a re-open at a position the paused sinks report 0 until they run
  // (their clock starts there); this is the position they hold meanwhile.
  qint64 heldPosition = -1;
  qint64 stopNs = -1;
  qint64 lastDuration = 0;
  qint64 lastPosition = 0;
  int videoW = 0, videoH = 0;

  // Pipelines are numbered from nextGen; generation is the one whose
  // notifications count.
  std::atomic<quint64> nextGen{0};
  std::atomic<quint64> generation{0};
  // A pipeline opened on the side (PreloadFile), never at the same time as
  // pipeline: its frames go to sideFrame and nothing is announced.
  GstElement *side = nullptr;
  quint64 sideGen = 0;
  QByteArray sideUri;
  QString sideStamp;
  bool sideOpen = false; // guarded by mutex
  QImage sideFrame;      // guarded by mutex
  std::atomic<bool> errorSeen{false};
  std::atomic<bool> rendering{false};
  // Buffers ending before this (ns) are dropped at the sinks: decoding up to
  // a position in media that cannot seek. 0 = drop nothing.
  std::atomic<qint64> skipUntilNs{0};
  std::atomic<bool> framePending{false};

  mutable QMutex mutex; // guards lastError, frame, sideOpen, sideFrame
  QString lastError;
  QImage frame;
};

bool TMediaGraphPrivate::CreatePipeline(const QByteArray &u) {
  DropSide();
  DestroyPipeline();
  const quint64 gen = ++nextGen;
  GstElement *p = BuildPipeline(u, gen);
  if (!p)
    return false;
  generation = gen;
  errorSeen = false;
  pipeline = p;
  {
    QMutexLocker lock(&mutex);
    frame = QImage();
  }
  ResetOpenState();
  return true;
}

GstElement *TMediaGraphPrivate::BuildPipeline(const QByteArray &u, quint64 gen) {
  EnsureGstInit();
  GstElement *p = gst_element_factory_make("playbin", nullptr);
  if (!p)
    return nullptr;

  GstElement *asink = nullptr;
  const QByteArray aenv = qgetenv("VIDORA_AUDIO_SINK");
  if (!aenv.isEmpty())
    asink = SinkFromDescription(aenv);
  if (!asink)
    asink = gst_element_factory_make("autoaudiosink", nullptr);

  GstElement *vsink = nullptr;
  const QByteArray venv = qgetenv("VIDORA_VIDEO_SINK");
  if (!venv.isEmpty())
    vsink = SinkFromDescription(venv);
  if (!vsink) {
    // Frames as 32-bit RGB with square pixels, the layout QImage::Format_RGB32
    // has in memory on this byte order.
    vsink = SinkFromDescription("videoconvert ! videoscale ! "
                                "video/x-raw,format=BGRx,pixel-aspect-ratio=1/1 ! "
                                "appsink name=frames max-buffers=2 enable-last-sample=false");
    if (vsink) {
      // This sink converts and scales by itself, and nothing here uses
      // playbin's software colour balance: without them playbin builds a
      // shorter video chain (fewer elements, one plugin less) at every open.
      constexpr guint kNativeVideo = 0x40, kSoftColorBalance = 0x400; // GstPlayFlags
      guint flags = 0;
      g_object_get(p, "flags", &flags, nullptr);
      g_object_set(p, "flags", (flags | kNativeVideo) & ~kSoftColorBalance, nullptr);
      GstElement *app = gst_bin_get_by_name(GST_BIN(vsink), "frames");
      GstAppSinkCallbacks cb{};
      cb.new_sample = &TMediaGraphPrivate::OnNewSample;
      cb.new_preroll = &TMediaGraphPrivate::OnNewPreroll;
      gst_app_sink_set_callbacks(GST_APP_SINK(app), &cb, this, nullptr);
      gst_object_unref(app);
    }
  }
  for (GstElement *sink : {asink, vsink}) {
    if (!sink)
      continue;
    if (GstPad *pad = gst_element_get_static_pad(sink, "sink")) {
      gst_pad_add_probe(pad,
                        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                        &TMediaGraphPrivate::OnSkipProbe, this, nullptr);
      gst_object_unref(pad);
    }
  }
  if (asink)
    g_object_set(p, "audio-sink", asink, nullptr);
  if (vsink)
    g_object_set(p, "video-sink", vsink, nullptr);
  g_object_set(p, "uri", u.constData(), nullptr);

  GstBus *bus = gst_element_get_bus(p);
  gst_bus_set_sync_handler(bus, &TMediaGraphPrivate::OnBusSync, new BusTag{this, gen},
                           [](gpointer t) { delete static_cast<BusTag *>(t); });
  gst_object_unref(bus);
  return p;
}

void TMediaGraphPrivate::ReleasePipeline(GstElement *&p) {
  // NULL joins every streaming thread, so no callback runs after this.
  gst_element_set_state(p, GST_STATE_NULL);
  GstBus *bus = gst_element_get_bus(p);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
  gst_object_unref(p);
  p = nullptr;
}

void TMediaGraphPrivate::ResetOpenState() {
  skipUntilNs = 0;
  videoW = videoH = 0;
  lastDuration = lastPosition = 0;
  stopNs = -1;
  stopped = true;
  playing = false;
  heldPosition = -1;
}

void TMediaGraphPrivate::DestroyPipeline() {
  if (!pipeline)
    return;
  ReleasePipeline(pipeline);
  generation = ++nextGen; // queued notifications of the old pipeline are now stale
  framePending = false;
}

void TMediaGraphPrivate::DropSide() {
  if (!side)
    return;
  ReleasePipeline(side);
  sideUri.clear();
  sideStamp.clear();
  rendering = false;
  QMutexLocker lock(&mutex);
  sideOpen = false;
  sideFrame = QImage();
}

void TMediaGraphPrivate::AdoptSide() {
  DestroyPipeline();
  pipeline = side;
  side = nullptr;
  sideUri.clear();
  sideStamp.clear();
  // Its bus notes, queued or still to come, now count.
  generation = sideGen;
  ResetOpenState();
  bool haveFrame = false;
  {
    QMutexLocker lock(&mutex);
    sideOpen = false;
    frame = sideFrame;
    sideFrame = QImage();
    haveFrame = !frame.isNull();
  }
  if (haveFrame)
    AnnounceFrame();
}

GstStateChangeReturn TMediaGraphPrivate::WaitSettled(int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  GstStateChangeReturn ret = GST_STATE_CHANGE_ASYNC;
  while (pipeline) {
    // Short slices, so an error posted meanwhile ends the wait at once.
    ret = gst_element_get_state(pipeline, nullptr, nullptr, 20 * GST_MSECOND);
    if (ret != GST_STATE_CHANGE_ASYNC || errorSeen || deadline.hasExpired())
      break;
  }
  return ret;
}

GstBusSyncReply TMediaGraphPrivate::OnBusSync(GstBus *, GstMessage *msg, gpointer data) {
  // A dropped message is ours to release: each one holds its source, and with
  // it the whole pipeline, alive.
  const GstBusSyncReply reply = HandleBusMessage(msg, static_cast<BusTag *>(data));
  if (reply == GST_BUS_DROP)
    gst_message_unref(msg);
  return reply;
}

GstBusSyncReply TMediaGraphPrivate::HandleBusMessage(GstMessage *msg, BusTag *tag) {
  TMediaGraphPrivate *d = tag->d;
  const GstMessageType type = GST_MESSAGE_TYPE(msg);
  QString text;
  switch (type) {
  case GST_MESSAGE_ERROR: {
    GError *err = nullptr;
    gchar *dbg = nullptr;
    gst_message_parse_error(msg, &err, &dbg);
    text = QString::fromUtf8(err ? err->message : "error");
    g_clear_error(&err);
    g_free(dbg);
    {
      QMutexLocker lock(&d->mutex);
      d->lastError = text;
    }
    d->errorSeen = true;
    // Errors while a medium opens are reported by RenderFile's result alone.
    if (d->rendering)
      return GST_BUS_DROP;
    break;
  }
  case GST_MESSAGE_EOS:
  case GST_MESSAGE_DURATION_CHANGED:
  case GST_MESSAGE_CLOCK_LOST:
    break;
  case GST_MESSAGE_ASYNC_DONE:
    break;
  default:
    return GST_BUS_DROP; // nobody pops this bus; keep it empty
  }
  const quint64 gen = tag->gen;
  QMetaObject::invokeMethod(
      d->q, [d, gen, type, text] { d->Deliver(gen, type, text); }, Qt::QueuedConnection);
  return GST_BUS_DROP;
}

void TMediaGraphPrivate::Deliver(quint64 gen, GstMessageType type, const QString &text) {
  if (gen != generation || !pipeline)
    return;
  switch (type) {
  case GST_MESSAGE_EOS:
    emit q->GraphComplete();
    break;
  case GST_MESSAGE_ERROR:
    emit q->GraphError(text);
    break;
  case GST_MESSAGE_CLOCK_LOST:
    // A new clock is chosen only on the way to PLAYING.
    if (!stopped) {
      GstState cur = GST_STATE_NULL;
      gst_element_get_state(pipeline, &cur, nullptr, 0);
      if (cur == GST_STATE_PLAYING) {
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
      }
    }
    break;
  default:
    CheckDuration();
    CheckVideoSize();
    break;
  }
}

void TMediaGraphPrivate::CheckDuration() {
  gint64 ns = 0;
  if (!pipeline || !gst_element_query_duration(pipeline, GST_FORMAT_TIME, &ns) || ns <= 0)
    return;
  const qint64 units = ns / kNsPerUnit;
  if (units != lastDuration) {
    lastDuration = units;
    emit q->DurationChanged(units);
  }
}

void TMediaGraphPrivate::CheckVideoSize() {
  if (!pipeline)
    return;
  int w = 0, h = 0;
  GstPad *pad = nullptr;
  g_signal_emit_by_name(pipeline, "get-video-pad", 0, &pad);
  if (pad) {
    if (GstCaps *caps = gst_pad_get_current_caps(pad)) {
      GstVideoInfo info;
      if (gst_video_info_from_caps(&info, caps) && info.width > 0 && info.height > 0) {
        const int parN = info.par_n > 0 ? info.par_n : 1;
        const int parD = info.par_d > 0 ? info.par_d : 1;
        w = int(qint64(info.width) * parN / parD);
        h = info.height;
      }
      gst_caps_unref(caps);
    }
    gst_object_unref(pad);
  }
  if (w > 0 && (w != videoW || h != videoH)) {
    videoW = w;
    videoH = h;
    emit q->VideoSizeChanged(w, h);
  }
}

GstFlowReturn TMediaGraphPrivate::OnNewSample(GstAppSink *sink, gpointer data) {
  if (GstSample *s = gst_app_sink_pull_sample(sink)) {
    static_cast<TMediaGraphPrivate *>(data)->TakeSample(s);
    gst_sample_unref(s);
  }
  return GST_FLOW_OK;
}

GstFlowReturn TMediaGraphPrivate::OnNewPreroll(GstAppSink *sink, gpointer data) {
  if (GstSample *s = gst_app_sink_pull_preroll(sink)) {
    static_cast<TMediaGraphPrivate *>(data)->TakeSample(s);
    gst_sample_unref(s);
  }
  return GST_FLOW_OK;
}

void TMediaGraphPrivate::TakeSample(GstSample *sample) {
  GstVideoInfo info;
  GstCaps *caps = gst_sample_get_caps(sample);
  GstBuffer *buf = gst_sample_get_buffer(sample);
  if (!caps || !buf || !gst_video_info_from_caps(&info, caps))
    return;
  GstVideoFrame vf;
  if (!gst_video_frame_map(&vf, &info, buf, GST_MAP_READ))
    return;
  const QImage view(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&vf, 0)),
                    GST_VIDEO_FRAME_WIDTH(&vf), GST_VIDEO_FRAME_HEIGHT(&vf),
                    GST_VIDEO_FRAME_PLANE_STRIDE(&vf, 0), QImage::Format_RGB32);
  QImage copy = view.copy();
  gst_video_frame_unmap(&vf);
  {
    QMutexLocker lock(&mutex);
    if (sideOpen) {
      sideFrame = copy; // shown once the open is taken over
      return;
    }
    frame = copy;
  }
  AnnounceFrame();
}

void TMediaGraphPrivate::AnnounceFrame() {
  if (framePending.exchange(true))
    return; // the window has not taken the previous one yet
  const quint64 gen = generation;
  QMetaObject::invokeMethod(
      q,
      [this, gen] {
        framePending = false;
        if (gen != generation)
          return;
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

GstPadProbeReturn TMediaGraphPrivate::OnSkipProbe(GstPad *, GstPadProbeInfo *info, gpointer data) {
  const qint64 until = static_cast<TMediaGraphPrivate *>(data)->skipUntilNs;
  if (until <= 0)
    return GST_PAD_PROBE_OK;
  GstBuffer *buf = nullptr;
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
    buf = GST_PAD_PROBE_INFO_BUFFER(info);
  else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    GstBufferList *list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    const guint n = gst_buffer_list_length(list);
    buf = n ? gst_buffer_list_get(list, n - 1) : nullptr;
  }
  if (!buf || !GST_BUFFER_PTS_IS_VALID(buf))
    return GST_PAD_PROBE_OK;
  qint64 end = qint64(GST_BUFFER_PTS(buf));
  if (GST_BUFFER_DURATION_IS_VALID(buf))
    end += qint64(GST_BUFFER_DURATION(buf));
  else
    end += 1;
  // Keep the buffer that covers the target, drop the ones before it.
  return end <= until ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

bool TMediaGraphPrivate::ReopenAt(qint64 targetNs, int timeoutMs) {
  const bool wasStopped = stopped;
  const bool wasPlaying = playing;
  const qint64 keepStop = stopNs;
  const qint64 keepDuration = lastDuration;
  const QByteArray u = uri;
  if (!CreatePipeline(u))
    return false;
  lastDuration = keepDuration;
  stopNs = keepStop;
  skipUntilNs = targetNs > 0 ? targetNs : 0;
  rendering = true;
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  const GstStateChangeReturn ret = WaitSettled(timeoutMs);
  rendering = false;
  const bool ok = !errorSeen && ret == GST_STATE_CHANGE_SUCCESS;
  if (!ok) {
    // Could not reach the position: start over from the beginning, so the
    // graph stays usable rather than stuck.
    if (!CreatePipeline(u))
      return false;
    lastDuration = keepDuration;
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    WaitSettled(timeoutMs);
  } else if (targetNs > 0) {
    // The first buffer kept has running time ~target; start the clock there
    // so PLAYING renders it now instead of waiting target long.
    gst_element_set_start_time(pipeline, GstClockTime(targetNs));
  }
  stopped = wasStopped;
  lastPosition = ok ? targetNs / kNsPerUnit : 0;
  playing = wasPlaying;
  if (wasPlaying && !wasStopped)
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
  else if (ok)
    heldPosition = lastPosition;
  return ok;
}

// ---------------------------------------------------------------------------

TMediaGraph::TMediaGraph(QObject *parent)
    : TPlaybackGraph(parent), d(std::make_unique<TMediaGraphPrivate>(this)) {
  EnsureGstInit();
}

TMediaGraph::~TMediaGraph() = default;

void TMediaGraph::WarmUp() {
  static TWarmUpThread warm;
  static std::once_flag started;
  std::call_once(started, [] { warm.thread = std::thread([] { EnsureGstInit(); }); });
}

namespace {

// Loads the decoder collection, the largest cost of a first open (it maps
// about a hundred libraries), while the pipeline is still finding the
// stream's type. Missing plugins are skipped. Not done at process start:
// mapping libraries holds the loader's lock, which the window system's
// plugins need too.
void LoadDecodersInBackground() {
  static TWarmUpThread warm;
  static std::once_flag started;
  std::call_once(started, [] {
    warm.thread = std::thread([] {
      EnsureGstInit();
      for (const char *name : {"libav", "videoconvertscale"})
        if (GstPlugin *plugin = gst_plugin_load_by_name(name))
          gst_object_unref(plugin);
    });
  });
}

} // namespace

bool TMediaGraph::PreloadFile(const QString &fileOrUrl) {
  const QByteArray uri = ToUri(fileOrUrl);
  if (d->side && !uri.isEmpty() && uri == d->sideUri && d->sideStamp == FileStamp(fileOrUrl))
    return true; // already on its way
  CancelPreload();
  if (d->pipeline)
    return false; // its flags and frame belong to the open medium
  if (uri.isEmpty())
    return false;
  const quint64 gen = ++d->nextGen;
  GstElement *p = d->BuildPipeline(uri, gen);
  if (!p)
    return false;
  d->side = p;
  d->sideGen = gen;
  d->sideUri = uri;
  d->sideStamp = FileStamp(fileOrUrl);
  d->errorSeen = false;
  d->skipUntilNs = 0;
  // Its errors are the open's result, reported when RenderFile takes it over.
  d->rendering = true;
  {
    QMutexLocker lock(&d->mutex);
    d->sideOpen = true;
    d->sideFrame = QImage();
  }
  if (gst_element_set_state(p, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    d->DropSide();
    return false;
  }
  // Only now: the pipeline's own plugins would otherwise wait for these.
  LoadDecodersInBackground();
  return true;
}

void TMediaGraph::CancelPreload() {
  d->DropSide();
}

bool TMediaGraph::Preloading() const {
  return d->side != nullptr;
}

bool TMediaGraph::Active() const {
  return d->active;
}

void TMediaGraph::SetActive(bool active) {
  if (!active)
    ClearGraph();
  d->active = active;
}

void TMediaGraph::ClearGraph() {
  const bool hadFrame = !CurrentFrame().isNull();
  d->DestroyPipeline();
  {
    QMutexLocker lock(&d->mutex);
    d->frame = QImage();
  }
  if (hadFrame)
    emit FrameReady(QImage()); // the window goes black, as a closed medium shows nothing
  d->file.clear();
  d->uri.clear();
  d->unseekable = false;
  d->stopped = true;
  d->playing = false;
  d->lastDuration = d->lastPosition = 0;
  d->videoW = d->videoH = 0;
  d->stopNs = d->heldPosition = -1;
}

bool TMediaGraph::RenderFile(const QString &fileOrUrl) {
  const QByteArray uri = ToUri(fileOrUrl);
  // A preload of this very medium has done part of the work already.
  const bool takeOver =
      d->side && !uri.isEmpty() && uri == d->sideUri && d->sideStamp == FileStamp(fileOrUrl);
  if (!takeOver)
    d->DropSide();
  ClearGraph();
  d->active = true;
  if (uri.isEmpty()) {
    QMutexLocker lock(&d->mutex);
    d->lastError = QStringLiteral("invalid file name or URL");
    return false;
  }
  GstStateChangeReturn ret = GST_STATE_CHANGE_FAILURE;
  bool ok = false;
  if (takeOver) {
    d->AdoptSide();
    ret = d->WaitSettled(m_renderTimeoutMs);
    ok = !d->errorSeen && (ret == GST_STATE_CHANGE_SUCCESS || ret == GST_STATE_CHANGE_NO_PREROLL);
    if (ok) {
      QMutexLocker lock(&d->mutex);
      d->lastError.clear();
    } else {
      d->DestroyPipeline(); // opened afresh below, as if there had been no preload
    }
  }
  if (!ok) {
    if (!d->CreatePipeline(uri)) {
      QMutexLocker lock(&d->mutex);
      d->lastError = QStringLiteral("GStreamer playbin is not available");
      return false;
    }
    {
      QMutexLocker lock(&d->mutex);
      d->lastError.clear();
    }
    d->rendering = true;
    ret = gst_element_set_state(d->pipeline, GST_STATE_PAUSED);
    if (ret != GST_STATE_CHANGE_FAILURE)
      ret = d->WaitSettled(m_renderTimeoutMs);
    ok = !d->errorSeen && (ret == GST_STATE_CHANGE_SUCCESS || ret == GST_STATE_CHANGE_NO_PREROLL);
  }
  d->rendering = false;
  if (!ok) {
    QMutexLocker lock(&d->mutex);
    if (d->lastError.isEmpty())
      d->lastError = ret == GST_STATE_CHANGE_ASYNC ? QStringLiteral("timed out opening the medium")
                                                   : QStringLiteral("cannot open the medium");
  }
  if (!ok) {
    d->DestroyPipeline();
    return false;
  }
  d->file = fileOrUrl;
  d->uri = uri;
  d->stopped = true;
  d->CheckDuration();
  d->CheckVideoSize();
  return true;
}

void TMediaGraph::Open(const QString &fileOrUrl) {
  emit Opened(RenderFile(fileOrUrl));
}

bool TMediaGraph::Play() {
  if (!d->pipeline)
    return false;
  d->stopped = false;
  d->playing = true;
  d->heldPosition = -1;
  return gst_element_set_state(d->pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

bool TMediaGraph::Pause() {
  if (!d->pipeline)
    return false;
  d->stopped = false;
  d->playing = false;
  return gst_element_set_state(d->pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

bool TMediaGraph::Stop() {
  if (!d->pipeline)
    return false;
  // Paused at the start, reported as stopped: the medium stays open with its
  // duration, as a stopped graph keeps its filters.
  d->playing = false;
  if (gst_element_set_state(d->pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
    return false;
  d->WaitSettled(m_stateTimeoutMs);
  SetPositions(0, 0);
  d->stopped = true;
  d->lastPosition = 0;
  return true;
}

int TMediaGraph::State() {
  if (!d->active)
    return gsUninitialised;
  if (!d->pipeline)
    return gsStopped;
  GstState cur = GST_STATE_NULL;
  gst_element_get_state(d->pipeline, &cur, nullptr, GstClockTime(m_stateTimeoutMs) * GST_MSECOND);
  if (d->stopped)
    return gsStopped;
  switch (cur) {
  case GST_STATE_PLAYING:
    return gsPlaying;
  case GST_STATE_PAUSED:
    return gsPaused;
  default:
    return gsStopped;
  }
}

TMediaTime TMediaGraph::Duration() {
  d->CheckDuration();
  return d->lastDuration;
}

TMediaTime TMediaGraph::CurrentPosition() {
  if (!d->pipeline)
    return 0;
  if (d->heldPosition >= 0)
    return d->heldPosition;
  gint64 ns = 0;
  if (gst_element_query_position(d->pipeline, GST_FORMAT_TIME, &ns) && ns >= 0)
    d->lastPosition = ns / kNsPerUnit;
  return d->lastPosition;
}

TMediaTime TMediaGraph::StopPosition() {
  if (d->stopNs >= 0)
    return d->stopNs / kNsPerUnit;
  return Duration();
}

bool TMediaGraph::SetPositions(TMediaTime current, TMediaTime stop) {
  if (!d->pipeline)
    return false;
  const qint64 curNs = qMax<qint64>(0, current) * kNsPerUnit;
  const TMediaTime dur = Duration();
  const bool toEnd = stop <= 0 || stop < current || (dur > 0 && stop >= dur);
  const qint64 stopNs = toEnd ? -1 : stop * kNsPerUnit;

  bool ok = false;
  if (!d->unseekable) {
    GstState cur = GST_STATE_NULL;
    gst_element_get_state(d->pipeline, &cur, nullptr, 0);
    if (cur < GST_STATE_PAUSED) {
      // Not prerolled (a stop to READY elsewhere): preroll first.
      gst_element_set_state(d->pipeline, GST_STATE_PAUSED);
      d->WaitSettled(m_stateTimeoutMs);
    }
    ok = gst_element_seek(d->pipeline, 1.0, GST_FORMAT_TIME,
                          GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                          GST_SEEK_TYPE_SET, curNs, GST_SEEK_TYPE_SET,
                          toEnd ? GST_CLOCK_TIME_NONE : GstClockTime(stopNs));
    if (ok) {
      const GstStateChangeReturn r = d->WaitSettled(m_seekTimeoutMs);
      ok = r == GST_STATE_CHANGE_SUCCESS || r == GST_STATE_CHANGE_NO_PREROLL;
    }
    if (!ok) {
      // A refused or unfinished seek leaves some demuxers (RealMedia without
      // an index) stuck in a state change; from now on this medium seeks by
      // re-opening.
      d->unseekable = true;
    }
  }
  if (!ok) {
    // A re-opened stream plays to its end: a stop cannot be set without a seek.
    ok = d->ReopenAt(curNs, m_renderTimeoutMs);
    d->stopNs = -1;
    return ok;
  }
  d->stopNs = stopNs;
  d->lastPosition = current;
  return true;
}

bool TMediaGraph::NativeVideoSize(int &width, int &height) {
  d->CheckVideoSize();
  if (d->videoW <= 0)
    return false;
  width = d->videoW;
  height = d->videoH;
  return true;
}

bool TMediaGraph::HasVideo() {
  if (!d->pipeline)
    return false;
  gint n = 0;
  g_object_get(d->pipeline, "n-video", &n, nullptr);
  return n > 0;
}

QImage TMediaGraph::CurrentFrame() const {
  QMutexLocker lock(&d->mutex);
  return d->frame;
}

QString TMediaGraph::FileName() const {
  return d->file;
}

QString TMediaGraph::LastError() const {
  QMutexLocker lock(&d->mutex);
  return d->lastError;
}

void TMediaGraph::SetTimeouts(int stateMs, int renderMs, int seekMs) {
  m_stateTimeoutMs = qMax(0, stateMs);
  m_renderTimeoutMs = qMax(0, renderMs);
  m_seekTimeoutMs = qMax(0, seekMs);
}
