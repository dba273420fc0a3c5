#include "TMediaGraph.h"

#include "DecoderThreads.h"
#include "GstRuntime.h"
#include "Mp4Chapters.h"
#include "PlatNames.h"
#include "SubtitleFiles.h"
#include "TFrameMailbox.h"
#include "TFrameSink.h"
#include "TGstBus.h"
#include "TGstGeneration.h"
#include "TSideJob.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <cstring>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <optional>
#include <sys/stat.h>

namespace {

constexpr qint64 kNsPerUnit = 100;

// A local file as it is now: a preload is taken over only while the file
// stays the same.
QString FileStamp(const QString &fileOrUrl) {
  if (fileOrUrl.contains(QLatin1String("://")))
    return QStringLiteral("url");
  struct stat st {};
  if (stat(plat::NameToBytes(fileOrUrl).constData(), &st) != 0)
    return QStringLiteral("missing");
  return QString::number(qint64(st.st_size)) + QLatin1Char('/') +
         QString::number(qint64(st.st_mtim.tv_sec)) + QLatin1Char('.') +
         QString::number(qint64(st.st_mtim.tv_nsec));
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
  // The name's own bytes: names that are not UTF-8 (GBK made on Windows)
  // stay the file they name.
  gchar *uri = gst_filename_to_uri(plat::NameToBytes(fileOrUrl).constData(), &err);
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

constexpr guint kPlayText = 0x4, kPlayNativeVideo = 0x40; // GstPlayFlags
// Set on a playbin whose video sink converts by itself.
constexpr char kNativeVideoAllowed[] = "vidora-native-video";

// Containers that carry subtitle streams of their own.
bool MayHoldSubtitles(const QString &media) {
  static const QStringList kinds = {"mkv", "mk3d", "webm", "mp4", "m4v", "mov", "ogm",
                                    "ogv", "ts",   "m2ts", "mts", "vob", "mpg", "mpeg"};
  return kinds.contains(QFileInfo(media).suffix().toLower());
}

// Whether a subtitle file plays with a medium, and whether it is the
// medium's only subtitle stream.
enum class TSubtitleFile { None, Beside, Only };

// A subtitle file beside a local medium plays with it, read in the encoding
// the text detector finds (the parser would take the locale's otherwise);
// each medium starts with subtitles on. The playbin is reused, so the last
// medium's subtitle goes. Subtitles are drawn into the picture by playbin's
// overlay, which needs its video conversion: a medium that has or may have
// subtitles gets it, the others keep the shorter chain.
TSubtitleFile PrepareSubtitles(GstElement *playbin, const QByteArray &uri) {
  const QString media = plat::NameFromFileUrl(uri);
  const QString sub = media.isEmpty() ? QString() : ExternalSubtitleOf(media);
  const QByteArray subUri = sub.isEmpty() ? QByteArray() : plat::FileUrlFromName(sub);
  g_object_set(playbin, "suburi", subUri.isEmpty() ? nullptr : subUri.constData(), nullptr);
  if (!sub.isEmpty())
    g_object_set(playbin, "subtitle-encoding", SubtitleEncodingOf(sub).constData(), nullptr);
  guint old = 0;
  g_object_get(playbin, "flags", &old, nullptr);
  guint flags = old | kPlayText;
  // Only our own frame sink converts by itself (a sink from the environment
  // may need playbin's conversion always).
  const QString path = media.isEmpty() ? QUrl::fromEncoded(uri).path() : media;
  if (g_object_get_data(G_OBJECT(playbin), kNativeVideoAllowed)) {
    if (!sub.isEmpty() || MayHoldSubtitles(path))
      flags &= ~kPlayNativeVideo;
    else
      flags |= kPlayNativeVideo;
  }
  // A change makes playbin reconfigure its sinks: only when needed.
  if (flags != old)
    g_object_set(playbin, "flags", flags, nullptr);
  if (sub.isEmpty())
    return TSubtitleFile::None;
  return MayHoldSubtitles(path) ? TSubtitleFile::Beside : TSubtitleFile::Only;
}

// The reason of a playback error in words for the user.
QString ReasonText(const GError *err) {
  if (!err)
    return QStringLiteral("未知错误");
  if (err->domain == GST_RESOURCE_ERROR) {
    switch (err->code) {
    case GST_RESOURCE_ERROR_NOT_FOUND:
      return QStringLiteral("找不到文件或地址");
    case GST_RESOURCE_ERROR_OPEN_READ:
    case GST_RESOURCE_ERROR_OPEN_READ_WRITE:
      return QStringLiteral("无法打开媒体");
    case GST_RESOURCE_ERROR_READ:
    case GST_RESOURCE_ERROR_SEEK:
      return QStringLiteral("读取数据出错");
    case GST_RESOURCE_ERROR_NOT_AUTHORIZED:
      return QStringLiteral("没有访问权限");
    case GST_RESOURCE_ERROR_BUSY:
    case GST_RESOURCE_ERROR_OPEN_WRITE:
    case GST_RESOURCE_ERROR_WRITE:
      return QStringLiteral("输出设备不可用");
    default:
      return QStringLiteral("媒体资源出错");
    }
  }
  if (err->domain == GST_STREAM_ERROR) {
    switch (err->code) {
    case GST_STREAM_ERROR_CODEC_NOT_FOUND:
      return QStringLiteral("缺少解码器");
    case GST_STREAM_ERROR_DECODE:
      return QStringLiteral("解码出错");
    case GST_STREAM_ERROR_TYPE_NOT_FOUND:
    case GST_STREAM_ERROR_WRONG_TYPE:
      return QStringLiteral("无法识别的媒体格式");
    default:
      return QStringLiteral("媒体数据有误");
    }
  }
  return QStringLiteral("播放组件出错");
}

// The bus messages the graph acts on.
constexpr GstMessageType kBusKinds =
    GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_WARNING | GST_MESSAGE_EOS |
                   GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_BUFFERING | GST_MESSAGE_LATENCY |
                   GST_MESSAGE_REQUEST_STATE | GST_MESSAGE_CLOCK_LOST |
                   GST_MESSAGE_DURATION_CHANGED | GST_MESSAGE_STEP_DONE | GST_MESSAGE_TOC);

bool MadeBy(GstElement *element, const char *factoryName) {
  GstElementFactory *factory = element ? gst_element_get_factory(element) : nullptr;
  return factory &&
         std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), factoryName) == 0;
}

// One name for every sound stream of the player, whatever the program's own
// name: the server remembers the level by it, and the player's level
// (TVolume) finds the stream again.
void NameSoundStream(GstElement *element) {
  if (MadeBy(element, "pulsesink"))
    g_object_set(element, "client-name", TPlaybackGraph::kStreamName, nullptr);
}

void NameSoundStreams(GstElement *sink) {
  NameSoundStream(sink);
  if (!GST_IS_BIN(sink))
    return;
  GstIterator *it = gst_bin_iterate_recurse(GST_BIN(sink));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    NameSoundStream(GST_ELEMENT(g_value_get_object(&item)));
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
}

// The sound server's sink with the player's name, when a server answers
// (autoaudiosink would open its choice under the program's name first).
GstElement *SoundServerSink() {
  GstElement *sink = gst_element_factory_make("pulsesink", nullptr);
  if (!sink)
    return nullptr;
  NameSoundStream(sink);
  // Still floating: playbin takes it as it is.
  if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_SUCCESS) {
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(gst_object_ref_sink(sink));
    return nullptr;
  }
  return sink;
}

// Where the graph stands with its medium.
enum class TPhase {
  Empty,      // nothing opened
  Preloading, // a medium prerolls before anyone asked for it
  Opening,    // Open under way; Opened follows
  Open,       // prerolled at least once; seeks and state changes allowed
  Reopening,  // decoding up to a position the demuxer cannot seek to
  Recovering, // the re-open failed: back to the start
};

// The state asked for; the pipeline's own state follows it.
enum class TWant { Stopped, Paused, Playing };

struct TSeek {
  qint64 currentNs, stopNs;
};

} // namespace

// Everything that touches GStreamer. Members read by streaming threads are
// atomics or guarded by mutex; the rest belongs to the window thread.
class TMediaGraphPrivate {
public:
  explicit TMediaGraphPrivate(TMediaGraph *owner);
  ~TMediaGraphPrivate();

  // The graph's playbin with our sinks, made once (on the window thread,
  // unless a preload is building it on the side: then false).
  bool EnsurePipeline();
  // A playbin with our sinks, its bus and frame sink attached; any thread.
  GstElement *MakePipeline();
  // The playbin a preload built on the side arrives on the window thread.
  void Adopt(GstElement *built);
  // Drops the medium: the pipeline to READY (its threads joined), stale
  // notifications ignored from here on, the per-medium state reset.
  void ResetMedium();
  // The pipeline back to READY (its threads joined), or to NULL after an error.
  void Unload();
  // Brings the playbin to target once a preroll under way has settled: while
  // it runs, its sinks reconfigure on a streaming thread, and a state change
  // into that tears the stream synchroniser's pads apart under it (playbin
  // aborts). The wait is bounded (a stalled network source is not waited
  // for longer than kSettleMs).
  void ToRest(GstState target);
  // Starts the preroll of uri on p (buffers before skipNs dropped at the
  // sinks). Any thread, for the pipeline it is handed.
  // segmentRate: the rate a medium that seeks by re-opening plays at (its
  // segments carry it, see OnRateSegment); 1.0 for every other open.
  GstStateChangeReturn StartPreroll(GstElement *p, const QByteArray &media, qint64 skipNs,
                                    double segmentRate = 1.0);
  // Runs fn on the window thread later, unless the medium changed meanwhile
  // (callable from any thread).
  void Later(std::function<void()> fn);

  void Deliver(GstMessage *msg);
  void OnError(const QString &reason);
  void OnAsyncDone();
  void OnBuffering(int percent);
  void OnTimeout();
  void Prerolled();
  void FailOpen();
  void SeekDone();
  void StartSeek(const TSeek &seek);
  void Reopen(qint64 targetNs);
  void Recover();
  // Whether buffers reached the sinks since the last call (or the bound's
  // start): the work under way goes on.
  bool Progressed();
  // Steers the pipeline towards the wanted state (paused while buffering).
  void ApplyWant();
  void QuerySeeking();
  void CheckDuration();
  void CheckVideoSize();
  // The tempo filter goes in on the first rate other than 1.0.
  void EnsureTempoFilter();
  qint64 FrameDurationNs();
  void OnStepDone(GstMessage *msg);
  // The chapters of a table of contents (Matroska's), or of an MP4 file's
  // own chapter list, which its demuxer does not announce.
  void OnToc(GstMessage *msg);
  void ReadOwnChapters();
  void SetChapters(QList<TChapter> list);
  bool Local() const { return uri.startsWith("file:"); }

  static void OnSourceSetup(GstElement *playbin, GstElement *source, gpointer data);
  static void OnElementSetup(GstElement *playbin, GstElement *element, gpointer data);
  static GstPadProbeReturn OnRendererVideo(GstPad *pad, GstPadProbeInfo *info, gpointer data);
  static GstPadProbeReturn OnRendererText(GstPad *pad, GstPadProbeInfo *info, gpointer data);
  static GstPadProbeReturn OnSkipProbe(GstPad *pad, GstPadProbeInfo *info, gpointer data);
  static GstPadProbeReturn OnRateSegment(GstPad *pad, GstPadProbeInfo *info, gpointer data);

  TMediaGraph *q;
  // Notifications count only for the medium they were posted for.
  TGstGeneration generation;
  TGstBus bus{q, generation};
  // Frames of a preload are held until it is taken over.
  TFrameMailbox frames{q, generation, TFrameMailbox::TRearm::OnArrival,
                       [this] { emit q->FrameReady(frames.Latest()); }};
  // Frames as 32-bit RGB with square pixels, the layout QImage::Format_RGB32
  // has in memory on this byte order.
  TFrameSink frameSink{frames, {.Format = "BGRx", .SquarePixels = true, .ConvertsHere = true}};
  GstElement *pipeline = nullptr;
  // The first preload builds the playbin on the side (GStreamer's set-up,
  // the plugins, the start of the preroll), so the window thread never
  // waits for them; until Adopt, pipeline stays null.
  TSideJob building;
  bool buildingPipeline = false;
  std::atomic<GstElement *> built{nullptr}; // handed from the job to Adopt
  QByteArray builtUri;                      // the medium the job prerolls
  std::optional<QString> openAfterBuild;    // an Open of another medium meanwhile
  TPhase phase = TPhase::Empty;
  TWant want = TWant::Stopped;
  bool active = false;
  QString file;
  QByteArray uri;
  QString stamp; // of a preloaded medium
  bool preloadDone = false, preloadFailed = false;
  bool seekable = true;
  bool errored = false; // an error message came for this medium
  // Set on the streaming thread the moment an error is posted: the queued
  // delivery may come after the next open has already unloaded, or be
  // dropped as stale, and READY after an error leaves broken elements.
  std::atomic<bool> erroredOnBus{false};
  bool seekInFlight = false;
  std::optional<TSeek> pendingSeek;
  qint64 seekTargetNs = -1;
  // Where playback was when the seeks under way began (ns; -1 when none):
  // a seek that cannot be done goes back there.
  qint64 seekFromNs = -1;
  // Buffers that reached the sinks (counted on streaming threads): a seek or
  // a re-open that still delivers them is slow, not stuck. watchMark is the
  // count when the running bound was set.
  std::atomic<quint64> buffersSeen{0};
  quint64 watchMark = 0;
  bool buffering = false;
  int bufferPercent = 100;
  bool live = false;
  qint64 stopNs = -1;
  qint64 lastDuration = 0;
  qint64 lastPosition = 0;
  // After a re-open at a position the paused sinks report 0 until they run;
  // this is the position they hold meanwhile (100-ns units).
  qint64 heldPosition = -1;
  int videoW = 0, videoH = 0;
  int openMs = 10000, seekMs = 3000;
  // Seconds a network source may go without data (read on a streaming thread).
  std::atomic<guint> sourceS{10};
  QTimer openTimer, seekTimer;

  // Buffers ending before this (ns) are dropped at the sinks: decoding up to
  // a position in media that cannot seek. 0 = drop nothing.
  std::atomic<qint64> skipUntilNs{0};
  // A re-opened medium cannot take a seek that sets its rate: its segments
  // get the rate on their way to the sinks (1.0: left as they are).
  std::atomic<double> segmentRate{1.0};
  // The medium's subtitle file (read on a streaming thread).
  std::atomic<TSubtitleFile> subtitleFile{TSubtitleFile::None};
  // The position a seek under way goes to (ns; -1 when none), for the
  // subtitle file's stream (read on a streaming thread).
  std::atomic<qint64> subtitleSeekNs{-1};

  mutable QMutex mutex; // guards lastError
  QString lastError;
  double rate = 1.0;
  bool tempoFilter = false;
  qint64 stepFromNs = -1;   // a forward frame step under way, from here
  bool syncOffsets = false; // av-offset or text-offset set for this medium
  QList<TChapter> chapters;
  TSideJob chapterJob; // an MP4 file's own list, read on the side
  // Read where a preroll starts, which may be on the side job building the
  // first pipeline.
  std::atomic<bool> hardwareDecoding = true;
  // How long a preroll under way may take to settle before it is cut short.
  static constexpr GstClockTime kSettleMs = 500;
};

TMediaGraphPrivate::TMediaGraphPrivate(TMediaGraph *owner) : q(owner) {
  openTimer.setSingleShot(true);
  seekTimer.setSingleShot(true);
  QObject::connect(&openTimer, &QTimer::timeout, q, [this] { OnTimeout(); });
  QObject::connect(&seekTimer, &QTimer::timeout, q, [this] {
    if (!seekInFlight || phase != TPhase::Open)
      return;
    // A decoder that renders its way to the target (a synthesiser, an
    // accurate seek far from a key frame) delivers buffers all along: it
    // is waited for. A local demuxer that delivers nothing this long is
    // stuck in the seek.
    if (Progressed()) {
      seekTimer.start(seekMs);
      return;
    }
    seekable = false;
    Reopen(seekTargetNs);
  });
}

TMediaGraphPrivate::~TMediaGraphPrivate() {
  chapterJob.Cancel();
  if (buildingPipeline) {
    // Short (no network, no preroll wait): the job uses this object.
    building.Cancel();
    building.Wait();
    buildingPipeline = false;
    pipeline = built.exchange(nullptr);
  }
  if (!pipeline)
    return;
  // NULL joins every streaming thread, so no callback runs after this.
  ToRest(GST_STATE_NULL);
  bus.Detach();
  frameSink.Detach();
  gst_object_unref(pipeline);
}

bool TMediaGraphPrivate::EnsurePipeline() {
  if (pipeline)
    return true;
  if (buildingPipeline)
    return false;
  pipeline = MakePipeline();
  return pipeline != nullptr;
}

GstElement *TMediaGraphPrivate::MakePipeline() {
  EnsureGstInit();
  GstElement *p = gst_element_factory_make("playbin", nullptr);
  if (!p)
    return nullptr;

  GstElement *asink = nullptr;
  const QByteArray aenv = qgetenv("VIDORA_AUDIO_SINK");
  if (!aenv.isEmpty())
    asink = SinkFromDescription(aenv);
  if (asink)
    NameSoundStreams(asink); // made already: element-setup does not see it
  else
    asink = SoundServerSink();
  if (!asink)
    asink = gst_element_factory_make("autoaudiosink", nullptr);

  GstElement *vsink = nullptr;
  const QByteArray venv = qgetenv("VIDORA_VIDEO_SINK");
  if (!venv.isEmpty())
    vsink = SinkFromDescription(venv);
  if (!vsink) {
    vsink = SinkFromDescription(frameSink.Description());
    if (vsink && !frameSink.Attach(vsink)) {
      gst_object_unref(gst_object_ref_sink(vsink));
      vsink = nullptr;
    }
    if (vsink) {
      // This sink converts and scales by itself, and nothing here uses
      // playbin's software colour balance: without them playbin builds a
      // shorter video chain (fewer elements, one plugin less) at every open.
      constexpr guint kNativeVideo = 0x40, kSoftColorBalance = 0x400; // GstPlayFlags
      guint flags = 0;
      g_object_get(p, "flags", &flags, nullptr);
      g_object_set(p, "flags", (flags | kNativeVideo) & ~kSoftColorBalance, nullptr);
      g_object_set_data(G_OBJECT(p), kNativeVideoAllowed, GINT_TO_POINTER(1));
    }
  }
  for (GstElement *sink : {asink, vsink}) {
    if (!sink)
      continue;
    if (GstPad *pad = gst_element_get_static_pad(sink, "sink")) {
      gst_pad_add_probe(pad,
                        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                        &TMediaGraphPrivate::OnSkipProbe, this, nullptr);
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                        &TMediaGraphPrivate::OnRateSegment, this, nullptr);
      gst_object_unref(pad);
    }
  }
  if (asink)
    g_object_set(p, "audio-sink", asink, nullptr);
  if (vsink)
    g_object_set(p, "video-sink", vsink, nullptr);
  g_signal_connect(p, "source-setup", G_CALLBACK(&TMediaGraphPrivate::OnSourceSetup), this);
  g_signal_connect(p, "element-setup", G_CALLBACK(&TMediaGraphPrivate::OnElementSetup), this);

  bus.Attach(
      p, kBusKinds, [this](GstMessage *msg) { Deliver(msg); },
      [this](GstMessage *msg) {
        // At once: the queued delivery may come after the next open has
        // already unloaded, or be dropped as stale.
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR)
          erroredOnBus = true;
      });
  return p;
}

void TMediaGraphPrivate::Adopt(GstElement *built) {
  buildingPipeline = false;
  pipeline = built;
  if (!pipeline) {
    if (phase == TPhase::Opening) {
      {
        QMutexLocker lock(&mutex);
        lastError = QStringLiteral("GStreamer playbin is not available");
      }
      FailOpen();
    } else if (phase == TPhase::Preloading) {
      ResetMedium();
    }
  } else {
    if ((phase == TPhase::Preloading || phase == TPhase::Opening) && uri != builtUri) {
      // Another medium was asked for meanwhile: its preroll starts now.
      const bool held = phase == TPhase::Preloading;
      ToRest(GST_STATE_NULL);
      generation.Next();
      frames.Clear();
      if (held)
        frames.Hold();
      erroredOnBus = false;
      preloadDone = preloadFailed = false;
      if (StartPreroll(pipeline, uri, 0) == GST_STATE_CHANGE_FAILURE)
        preloadFailed = true;
    }
    switch (phase) {
    case TPhase::Preloading:
      // Its notes were kept (Deliver); Open takes it over.
      if (erroredOnBus)
        preloadFailed = true;
      break;
    case TPhase::Opening:
      // Taken over while it was being built.
      if (preloadFailed || erroredOnBus)
        FailOpen();
      else if (preloadDone)
        Prerolled();
      break;
    default:
      // Dropped meanwhile: the preroll it started ends here.
      ToRest(GST_STATE_NULL);
      erroredOnBus = false;
      break;
    }
  }
  if (openAfterBuild) {
    const QString next = *openAfterBuild;
    openAfterBuild.reset();
    q->Open(next);
  }
}

void TMediaGraphPrivate::Unload() {
  // After an error the elements may keep a broken stream state that READY
  // does not clear (the next medium's type finding then fails): only NULL
  // resets them.
  // A preroll cut short may be failing on its streaming threads right now,
  // its error not yet posted: treat it as broken too.
  const bool cutShort = phase == TPhase::Opening || phase == TPhase::Reopening ||
                        phase == TPhase::Recovering ||
                        (phase == TPhase::Preloading && !preloadDone);
  const bool broken = erroredOnBus || errored || cutShort;
  if (pipeline)
    ToRest(broken ? GST_STATE_NULL : GST_STATE_READY);
  erroredOnBus = false;
  errored = false;
}

void TMediaGraphPrivate::ToRest(GstState target) {
  // Only a preroll builds the sinks: once PAUSED was reached (a change on to
  // PLAYING may still be pending) they are set, and a preroll that failed
  // has stopped its streaming threads.
  GstState current = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
  if (!erroredOnBus && !errored &&
      gst_element_get_state(pipeline, &current, &pending, 0) == GST_STATE_CHANGE_ASYNC &&
      current < GST_STATE_PAUSED && pending >= GST_STATE_PAUSED)
    gst_element_get_state(pipeline, nullptr, nullptr, kSettleMs * GST_MSECOND);
  gst_element_set_state(pipeline, target);
}

void TMediaGraphPrivate::ResetMedium() {
  Unload();
  generation.Next(); // queued notes of the old medium are stale now
  frames.Clear();
  skipUntilNs = 0;
  subtitleSeekNs = -1;
  openTimer.stop();
  seekTimer.stop();
  phase = TPhase::Empty;
  want = TWant::Stopped;
  file.clear();
  uri.clear();
  stamp.clear();
  preloadDone = preloadFailed = false;
  seekable = true;
  seekInFlight = false;
  pendingSeek.reset();
  seekTargetNs = seekFromNs = -1;
  buffering = false;
  bufferPercent = 100;
  live = false;
  stopNs = heldPosition = -1;
  lastDuration = lastPosition = 0;
  videoW = videoH = 0;
  stepFromNs = -1;
  chapterJob.Cancel();
  SetChapters({});
  if (pipeline && syncOffsets) {
    g_object_set(pipeline, "av-offset", gint64(0), "text-offset", gint64(0), nullptr);
    syncOffsets = false;
  }
  // Unload has brought the pipeline to rest: an unturned chain at once.
  frameSink.SetPicture({}, false, 0);
}

GstStateChangeReturn TMediaGraphPrivate::StartPreroll(GstElement *p, const QByteArray &media,
                                                      qint64 skipNs, double segmentRate) {
  skipUntilNs = skipNs > 0 ? skipNs : 0;
  this->segmentRate = segmentRate;
  if (skipNs > 0) {
    // The re-opened medium starts its clock at the target (below); the
    // sound server's clock would start at 0 and cannot go back that far,
    // so the system clock runs the pipeline then.
    GstClock *clock = gst_system_clock_obtain();
    gst_pipeline_use_clock(GST_PIPELINE(p), clock);
    gst_object_unref(clock);
  } else {
    gst_pipeline_auto_clock(GST_PIPELINE(p));
  }
  // Each medium gets a tempo filter of its own (one carried over from a
  // medium of another sound format can fail), and none at normal speed.
  if (tempoFilter) {
    tempoFilter = false;
    g_object_set(p, "audio-filter", nullptr, nullptr);
  }
  if (rate != 1.0 && p == pipeline)
    EnsureTempoFilter();
  constexpr guint kForceSwDecoders = 0x1000; // GstPlayFlags
  guint flags = 0;
  g_object_get(p, "flags", &flags, nullptr);
  const guint wanted = hardwareDecoding ? flags & ~kForceSwDecoders : flags | kForceSwDecoders;
  if (wanted != flags)
    g_object_set(p, "flags", wanted, nullptr);
  g_object_set(p, "uri", media.constData(), nullptr);
  subtitleFile = PrepareSubtitles(p, media);
  // Only the plugins this medium needs load, as playbin finds them.
  return gst_element_set_state(p, GST_STATE_PAUSED);
}

void TMediaGraphPrivate::Later(std::function<void()> fn) {
  const TGstGeneration::TStamp stamp = generation.Current();
  QMetaObject::invokeMethod(
      q,
      [this, stamp, fn = std::move(fn)] {
        if (generation.IsCurrent(stamp))
          fn();
      },
      Qt::QueuedConnection);
}

// ---------------------------------------------------------------- bus

void TMediaGraphPrivate::Deliver(GstMessage *msg) {
  if (!pipeline) {
    // A preload's playbin still on its way from the side: what its preroll
    // came to is kept for Adopt.
    if (buildingPipeline && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ASYNC_DONE)
      preloadDone = true;
    if (buildingPipeline && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
      GError *err = nullptr;
      gst_message_parse_error(msg, &err, nullptr);
      QMutexLocker lock(&mutex);
      lastError = QString::fromUtf8(err ? err->message : "error");
      g_clear_error(&err);
      preloadFailed = true;
    }
    return;
  }
  switch (GST_MESSAGE_TYPE(msg)) {
  case GST_MESSAGE_ERROR: {
    errored = true;
    GError *err = nullptr;
    gchar *dbg = nullptr;
    gst_message_parse_error(msg, &err, &dbg);
    const QString reason = ReasonText(err);
    {
      QMutexLocker lock(&mutex);
      lastError = QString::fromUtf8(err ? err->message : "error");
    }
    g_clear_error(&err);
    g_free(dbg);
    OnError(reason);
    break;
  }
  case GST_MESSAGE_WARNING: {
    GError *err = nullptr;
    gst_message_parse_warning(msg, &err, nullptr);
    qWarning("media: %s: %s", GST_OBJECT_NAME(GST_MESSAGE_SRC(msg)), err ? err->message : "");
    g_clear_error(&err);
    break;
  }
  case GST_MESSAGE_EOS:
    if (phase == TPhase::Open)
      emit q->GraphComplete();
    break;
  case GST_MESSAGE_ASYNC_DONE:
    OnAsyncDone();
    break;
  case GST_MESSAGE_BUFFERING: {
    gint percent = 100;
    gst_message_parse_buffering(msg, &percent);
    OnBuffering(percent);
    break;
  }
  case GST_MESSAGE_LATENCY:
    gst_bin_recalculate_latency(GST_BIN(pipeline));
    break;
  case GST_MESSAGE_REQUEST_STATE: {
    // An element (the sound server corking us) asks for a state: it becomes
    // the state asked for, so the player shows it.
    GstState state = GST_STATE_PAUSED;
    gst_message_parse_request_state(msg, &state);
    if (phase == TPhase::Open && want != TWant::Stopped) {
      want = state == GST_STATE_PLAYING ? TWant::Playing : TWant::Paused;
      ApplyWant();
    }
    break;
  }
  case GST_MESSAGE_CLOCK_LOST:
    // A new clock is chosen only on the way to PLAYING.
    if (phase == TPhase::Open && want == TWant::Playing && !buffering) {
      gst_element_set_state(pipeline, GST_STATE_PAUSED);
      gst_element_set_state(pipeline, GST_STATE_PLAYING);
    }
    break;
  case GST_MESSAGE_DURATION_CHANGED:
    CheckDuration();
    break;
  case GST_MESSAGE_STEP_DONE:
    OnStepDone(msg);
    break;
  case GST_MESSAGE_TOC:
    OnToc(msg);
    break;
  default:
    break;
  }
}

void TMediaGraphPrivate::OnError(const QString &reason) {
  switch (phase) {
  case TPhase::Preloading:
    preloadFailed = true;
    break;
  case TPhase::Opening:
    FailOpen();
    break;
  case TPhase::Reopening:
    Recover();
    break;
  case TPhase::Recovering:
  case TPhase::Open:
    // The medium broke while it plays; the player decides what follows.
    phase = TPhase::Open;
    seekInFlight = false;
    openTimer.stop();
    seekTimer.stop();
    emit q->GraphError(reason);
    break;
  case TPhase::Empty:
    break;
  }
}

void TMediaGraphPrivate::OnAsyncDone() {
  switch (phase) {
  case TPhase::Preloading:
    preloadDone = true;
    break;
  case TPhase::Opening:
    Prerolled();
    break;
  case TPhase::Reopening:
  case TPhase::Recovering: {
    openTimer.stop();
    const bool skipped = heldPosition > 0;
    if (skipped) {
      // The first buffer kept has running time ~target; start the clock
      // there so PLAYING renders it now instead of waiting target long.
      // (at a rate, that buffer's running time is the target's share of it).
      gst_element_set_start_time(pipeline,
                                 GstClockTime(double(heldPosition * kNsPerUnit) / segmentRate));
    }
    if (!skipped)
      heldPosition = -1;
    phase = TPhase::Open;
    seekTargetNs = seekFromNs = -1;
    ApplyWant();
    if (pendingSeek) {
      const TSeek next = *pendingSeek;
      pendingSeek.reset();
      StartSeek(next);
    }
    break;
  }
  case TPhase::Open:
    if (seekInFlight)
      SeekDone();
    CheckVideoSize();
    break;
  case TPhase::Empty:
    break;
  }
}

void TMediaGraphPrivate::OnBuffering(int percent) {
  // Files and live streams play on; only a network stream waits for its buffer.
  if (Local() || live)
    return;
  bufferPercent = percent;
  const bool was = buffering;
  buffering = percent < 100;
  if (buffering != was && phase == TPhase::Open)
    ApplyWant();
  if (buffering || was)
    emit q->BufferingChanged(percent);
}

void TMediaGraphPrivate::OnTimeout() {
  switch (phase) {
  case TPhase::Opening: {
    QMutexLocker lock(&mutex);
    lastError = QStringLiteral("timed out opening the medium");
  }
    FailOpen();
    break;
  case TPhase::Reopening:
  case TPhase::Recovering:
    // Decoding up to a far position takes its time: only a re-open that
    // delivers nothing within the bound has failed.
    if (Progressed()) {
      openTimer.start(openMs);
      return;
    }
    if (phase == TPhase::Reopening)
      Recover();
    else
      OnError(QStringLiteral("读取数据出错"));
    break;
  default:
    break;
  }
}

void TMediaGraphPrivate::Prerolled() {
  openTimer.stop();
  phase = TPhase::Open;
  // Back to the patient default once the stream is there: a short
  // interruption later is retried, as the source would by itself.
  GstElement *source = nullptr;
  g_object_get(pipeline, "source", &source, nullptr);
  if (source) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "retries"))
      g_object_set(source, "retries", 3, nullptr);
    gst_object_unref(source);
  }
  QuerySeeking();
  CheckDuration();
  CheckVideoSize();
  ReadOwnChapters();
  // A rate chosen before goes on with this medium (a file that cannot seek
  // is re-opened at it; a stream that cannot seek plays as it comes); a seek
  // the opener asks for next is queued behind this one.
  if (rate != 1.0 && (seekable || Local()))
    StartSeek({0, -1});
  emit q->Opened(true);
}

void TMediaGraphPrivate::FailOpen() {
  const QString keepError = q->LastError();
  errored = true; // a time-out leaves the elements as unsure as an error
  ResetMedium();
  {
    QMutexLocker lock(&mutex);
    lastError = keepError.isEmpty() ? QStringLiteral("cannot open the medium") : keepError;
  }
  emit q->Opened(false);
}

void TMediaGraphPrivate::ApplyWant() {
  if (phase != TPhase::Open || !pipeline)
    return;
  const bool run = want == TWant::Playing && !buffering;
  gst_element_set_state(pipeline, run ? GST_STATE_PLAYING : GST_STATE_PAUSED);
}

void TMediaGraphPrivate::QuerySeeking() {
  GstQuery *query = gst_query_new_seeking(GST_FORMAT_TIME);
  if (gst_element_query(pipeline, query)) {
    gboolean can = TRUE;
    gst_query_parse_seeking(query, nullptr, &can, nullptr, nullptr);
    seekable = can;
  }
  gst_query_unref(query);
}

// ---------------------------------------------------------------- seeking

void TMediaGraphPrivate::StartSeek(const TSeek &seek) {
  if (seekFromNs < 0) {
    // Where playback stands now: a chained seek (a drag) keeps the first.
    gint64 ns = 0;
    seekFromNs = heldPosition >= 0 ? heldPosition * kNsPerUnit
                 : gst_element_query_position(pipeline, GST_FORMAT_TIME, &ns) && ns >= 0
                     ? qint64(ns)
                     : lastPosition * kNsPerUnit;
  }
  seekTargetNs = seek.currentNs;
  lastPosition = seek.currentNs / kNsPerUnit;
  if (!seekable) {
    Reopen(seek.currentNs);
    return;
  }
  subtitleSeekNs = seek.currentNs;
  segmentRate = 1.0; // the seek's segments carry its rate
  const bool ok = gst_element_seek(
      pipeline, rate, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
      GST_SEEK_TYPE_SET, seek.currentNs, GST_SEEK_TYPE_SET,
      seek.stopNs < 0 ? GST_CLOCK_TIME_NONE : GstClockTime(seek.stopNs));
  if (!ok) {
    subtitleSeekNs = -1;
    // Refused (a RealMedia file without an index): this medium seeks by
    // re-opening from now on.
    seekable = false;
    Reopen(seek.currentNs);
    return;
  }
  stopNs = seek.stopNs;
  heldPosition = -1;
  stepFromNs = -1;
  seekInFlight = true;
  // A slow server is waited for; a local demuxer that does not finish is stuck.
  if (Local()) {
    Progressed(); // counted from here
    seekTimer.start(seekMs);
  }
}

bool TMediaGraphPrivate::Progressed() {
  const quint64 now = buffersSeen;
  const bool moved = now != watchMark;
  watchMark = now;
  return moved;
}

void TMediaGraphPrivate::SeekDone() {
  seekTimer.stop();
  seekInFlight = false;
  subtitleSeekNs = -1;
  if (pendingSeek) {
    const TSeek next = *pendingSeek;
    pendingSeek.reset();
    StartSeek(next);
    return;
  }
  seekTargetNs = seekFromNs = -1;
}

void TMediaGraphPrivate::Reopen(qint64 targetNs) {
  seekTimer.stop();
  seekInFlight = false;
  Unload();
  generation.Next();
  phase = TPhase::Reopening;
  // A re-opened stream plays to its end: a stop cannot be set without a seek.
  stopNs = -1;
  heldPosition = qMax<qint64>(0, targetNs) / kNsPerUnit;
  seekTargetNs = targetNs;
  if (StartPreroll(pipeline, uri, targetNs, rate) == GST_STATE_CHANGE_FAILURE) {
    Recover();
    return;
  }
  Progressed(); // counted from here
  openTimer.start(openMs);
}

void TMediaGraphPrivate::Recover() {
  errored = true; // a wedged or failed re-open: start from clean elements
  // Could not reach the position: back to where playback was before the
  // seek (decoded up to it), so the graph stays usable and the user loses
  // nothing; if that fails too the player is told.
  const qint64 backNs = qMax<qint64>(0, seekFromNs);
  Unload();
  generation.Next();
  phase = TPhase::Recovering;
  stopNs = -1;
  heldPosition = backNs > 0 ? backNs / kNsPerUnit : -1;
  seekTargetNs = seekFromNs = -1;
  lastPosition = backNs / kNsPerUnit;
  if (StartPreroll(pipeline, uri, backNs, rate) == GST_STATE_CHANGE_FAILURE) {
    phase = TPhase::Open;
    emit q->GraphError(QStringLiteral("读取数据出错"));
    return;
  }
  Progressed(); // counted from here
  openTimer.start(openMs);
}

// ---------------------------------------------------------------- source, frames, sizes

void TMediaGraphPrivate::OnSourceSetup(GstElement *, GstElement *source, gpointer data) {
  auto *self = static_cast<TMediaGraphPrivate *>(data);
  // A server that accepts and never answers fails after a bounded time, on
  // the first try (the default retries would triple it).
  GObjectClass *cls = G_OBJECT_GET_CLASS(source);
  if (GParamSpec *prop = g_object_class_find_property(cls, "timeout");
      prop && prop->value_type == G_TYPE_UINT)
    g_object_set(source, "timeout", self->sourceS.load(), nullptr);
  if (g_object_class_find_property(cls, "retries"))
    g_object_set(source, "retries", 0, nullptr);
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

namespace {

// A libav video decoder, whose threads are ours to set.
bool IsThreadedVideoDecoder(GstElement *element) {
  GstElementFactory *factory = gst_element_get_factory(element);
  if (!factory ||
      !g_str_has_prefix(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "avdec_"))
    return false;
  const gchar *klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
  return klass && std::strstr(klass, "Video") &&
         g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads");
}

// The decoder's threads follow the stream's pixel rate, set before the
// caps reach it (it opens its codec with them).
GstPadProbeReturn OnDecoderCaps(GstPad *pad, GstPadProbeInfo *info, gpointer) {
  GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
    return GST_PAD_PROBE_OK;
  GstCaps *caps = nullptr;
  gst_event_parse_caps(event, &caps);
  const GstStructure *s =
      caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
  int width = 0, height = 0, fpsN = 0, fpsD = 1;
  if (!s || !gst_structure_get_int(s, "width", &width) ||
      !gst_structure_get_int(s, "height", &height))
    return GST_PAD_PROBE_OK; // not known: the decoder's own choice
  if (!gst_structure_get_fraction(s, "framerate", &fpsN, &fpsD) || fpsD == 0)
    fpsN = 0;
  if (GstElement *decoder = gst_pad_get_parent_element(pad)) {
    const int threads = DecoderThreads(width, height, fpsN > 0 ? double(fpsN) / fpsD : 0,
                                       int(g_get_num_processors()));
    g_object_set(decoder, "max-threads", threads, nullptr);
    gst_object_unref(decoder);
  }
  return GST_PAD_PROBE_OK;
}

} // namespace

void TMediaGraphPrivate::OnElementSetup(GstElement *, GstElement *element, gpointer data) {
  if (MadeBy(element, "pulsesink")) {
    NameSoundStream(element);
    return;
  }
  if (IsThreadedVideoDecoder(element)) {
    GstPad *pad = gst_element_get_static_pad(element, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &OnDecoderCaps, nullptr, nullptr);
    gst_object_unref(pad);
    return;
  }
  if (!MadeBy(element, "textoverlay"))
    return;
  GstElement *parent = GST_ELEMENT(gst_element_get_parent(element));
  if (MadeBy(parent, "subtitleoverlay")) {
    // Once the overlay has set its renderer up, before the first picture.
    GstPad *pad = gst_element_get_static_pad(element, "video_sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                      &TMediaGraphPrivate::OnRendererVideo, data, nullptr);
    gst_object_unref(pad);
    pad = gst_element_get_static_pad(element, "text_sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &TMediaGraphPrivate::OnRendererText,
                      data, nullptr);
    gst_object_unref(pad);
  }
  if (parent)
    gst_object_unref(parent);
}

namespace {

// The segment event a probe holds becomes segment (its sequence number kept).
void ReplaceSegment(GstPadProbeInfo *info, const GstSegment &segment) {
  GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
  GstEvent *replacement = gst_event_new_segment(&segment);
  gst_event_set_seqnum(replacement, gst_event_get_seqnum(event));
  gst_event_unref(event);
  GST_PAD_PROBE_INFO_DATA(info) = replacement;
}

} // namespace

GstPadProbeReturn TMediaGraphPrivate::OnRendererVideo(GstPad *pad, GstPadProbeInfo *info,
                                                      gpointer data) {
  if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_CAPS)
    return GST_PAD_PROBE_OK;
  // playbin's overlay lets each picture pass with the subtitle that is there
  // (it tells its renderer not to wait), so a paused picture whose cue came a
  // moment later stays without it. A subtitle file is a stream of its own,
  // always ahead with its next cue or its end: waiting for it never holds
  // the picture up for long. (A container's own subtitle tracks are sparse
  // and share the demuxer with the video: they are not waited for.)
  if (GstElement *renderer = gst_pad_get_parent_element(pad)) {
    const bool wait = static_cast<TMediaGraphPrivate *>(data)->subtitleFile == TSubtitleFile::Only;
    g_object_set(renderer, "wait-text", gboolean(wait), nullptr);
    gst_object_unref(renderer);
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn TMediaGraphPrivate::OnRendererText(GstPad *, GstPadProbeInfo *info,
                                                     gpointer data) {
  GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
  auto *d = static_cast<TMediaGraphPrivate *>(data);
  const qint64 target = d->subtitleSeekNs;
  if (GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT || target < 0 ||
      d->subtitleFile == TSubtitleFile::None)
    return GST_PAD_PROBE_OK;
  // The subtitle file's parser turns a seek into a read from the file's
  // start and takes the position sought only once that returns; when its
  // streaming thread is quicker it sends its old segment (the last start,
  // the position already read), so the renderer neither waits for the cue
  // nor times it right. Such a segment gets the position sought.
  const GstSegment *segment = nullptr;
  gst_event_parse_segment(event, &segment);
  if (!segment || segment->format != GST_FORMAT_TIME || segment->start == guint64(target))
    return GST_PAD_PROBE_OK;
  GstSegment fixed;
  gst_segment_copy_into(segment, &fixed);
  fixed.start = fixed.time = fixed.position = guint64(target);
  if (GST_CLOCK_TIME_IS_VALID(fixed.stop) && fixed.stop < fixed.start)
    fixed.stop = GST_CLOCK_TIME_NONE;
  ReplaceSegment(info, fixed);
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn TMediaGraphPrivate::OnSkipProbe(GstPad *pad, GstPadProbeInfo *info,
                                                  gpointer data) {
  auto *self = static_cast<TMediaGraphPrivate *>(data);
  self->buffersSeen.fetch_add(1, std::memory_order_relaxed);
  const qint64 until = self->skipUntilNs;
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
  guint64 endTs = GST_BUFFER_PTS(buf);
  endTs += GST_BUFFER_DURATION_IS_VALID(buf) ? GST_BUFFER_DURATION(buf) : 1;
  // In the medium's time: behind the tempo filter the sound's own
  // timestamps are scaled by the rate.
  qint64 end = qint64(endTs);
  if (GstEvent *ev = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
    const GstSegment *segment = nullptr;
    gst_event_parse_segment(ev, &segment);
    if (segment && segment->format == GST_FORMAT_TIME && segment->applied_rate != 1.0) {
      const guint64 stream = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, endTs);
      if (GST_CLOCK_TIME_IS_VALID(stream))
        end = qint64(stream);
    }
    gst_event_unref(ev);
  }
  // Keep the buffer that covers the target, drop the ones before it.
  return end <= until ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

GstPadProbeReturn TMediaGraphPrivate::OnRateSegment(GstPad *, GstPadProbeInfo *info,
                                                    gpointer data) {
  auto *self = static_cast<TMediaGraphPrivate *>(data);
  const double rate = self->segmentRate;
  GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
  if (rate == 1.0 || GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT)
    return GST_PAD_PROBE_OK;
  const GstSegment *segment = nullptr;
  gst_event_parse_segment(event, &segment);
  // Only a segment nothing has rated yet: the tempo filter's own (it has
  // applied the rate) and one seen before pass as they are.
  if (!segment || segment->format != GST_FORMAT_TIME || segment->rate != 1.0 ||
      segment->applied_rate != 1.0)
    return GST_PAD_PROBE_OK;
  GstSegment rated;
  gst_segment_copy_into(segment, &rated);
  rated.rate = rate;
  ReplaceSegment(info, rated);
  return GST_PAD_PROBE_OK;
}

// ---------------------------------------------------------------------------

TMediaGraph::TMediaGraph(QObject *parent)
    : TPlaybackGraph(parent), d(std::make_unique<TMediaGraphPrivate>(this)) {}

TMediaGraph::~TMediaGraph() = default;

void TMediaGraph::WarmUp() {
  WarmUpGst();
}

bool TMediaGraph::PreloadFile(const QString &fileOrUrl) {
  const QByteArray uri = ToUri(fileOrUrl);
  if (d->phase == TPhase::Preloading && !uri.isEmpty() && uri == d->uri &&
      d->stamp == FileStamp(fileOrUrl))
    return true; // already on its way
  CancelPreload();
  if (d->phase != TPhase::Empty || uri.isEmpty())
    return false;
  d->ResetMedium();
  d->phase = TPhase::Preloading;
  d->frames.Hold();
  d->uri = uri;
  d->stamp = FileStamp(fileOrUrl);
  if (d->buildingPipeline)
    return true; // another medium's playbin on its way: Adopt turns it to this one
  if (d->pipeline) {
    if (d->StartPreroll(d->pipeline, uri, 0) == GST_STATE_CHANGE_FAILURE) {
      d->ResetMedium();
      return false;
    }
    return true;
  }
  // The first medium: GStreamer's set-up, the playbin and the start of the
  // preroll on the side, beside the window's own start.
  d->buildingPipeline = true;
  d->builtUri = uri;
  TMediaGraphPrivate *p = d.get();
  d->building = TSideJob::Run(
      this,
      [p, uri](const TSideContext &side) {
        GstElement *made = p->MakePipeline();
        if (made && !side.Cancelled() && p->StartPreroll(made, uri, 0) == GST_STATE_CHANGE_FAILURE)
          p->erroredOnBus = true;
        p->built = made;
      },
      [p] { p->Adopt(p->built.exchange(nullptr)); });
  return true;
}

void TMediaGraph::CancelPreload() {
  if (d->phase == TPhase::Preloading)
    d->ResetMedium();
}

bool TMediaGraph::Preloading() const {
  return d->phase == TPhase::Preloading;
}

bool TMediaGraph::Active() const {
  return d->active;
}

void TMediaGraph::SetActive(bool active) {
  if (!active) {
    ClearGraph();
    // The sound device and the decoders go; the playbin itself stays.
    if (d->pipeline && d->phase != TPhase::Preloading)
      d->ToRest(GST_STATE_NULL);
  }
  d->active = active;
}

void TMediaGraph::ClearGraph() {
  if (d->phase == TPhase::Preloading)
    return; // the medium named at start is still to be taken over
  const bool hadFrame = !CurrentFrame().isNull();
  d->ResetMedium();
  if (hadFrame)
    emit FrameReady(QImage()); // the window goes black, as a closed medium shows nothing
}

void TMediaGraph::Open(const QString &fileOrUrl) {
  const QByteArray uri = ToUri(fileOrUrl);
  const bool takeOver = d->phase == TPhase::Preloading && !uri.isEmpty() && uri == d->uri &&
                        d->stamp == FileStamp(fileOrUrl) && !d->preloadFailed;
  d->active = true;
  if (takeOver) {
    d->phase = TPhase::Opening;
    d->file = fileOrUrl;
    {
      QMutexLocker lock(&d->mutex);
      d->lastError.clear();
    }
    d->frames.Release(); // the prerolled picture, if it came
    // A playbin still being built goes on from Adopt.
    if (d->preloadDone && !d->buildingPipeline)
      d->Later([this] { d->Prerolled(); });
    else if (d->Local())
      d->openTimer.start(d->openMs);
    return;
  }
  if (d->buildingPipeline) {
    // The preload's playbin is still being built: this one follows it.
    d->openAfterBuild = fileOrUrl;
    return;
  }
  d->ResetMedium();
  d->phase = TPhase::Opening;
  d->file = fileOrUrl;
  d->uri = uri;
  {
    QMutexLocker lock(&d->mutex);
    d->lastError.clear();
  }
  if (uri.isEmpty() || !d->EnsurePipeline()) {
    {
      QMutexLocker lock(&d->mutex);
      d->lastError = uri.isEmpty() ? QStringLiteral("invalid file name or URL")
                                   : QStringLiteral("GStreamer playbin is not available");
    }
    d->Later([this] { d->FailOpen(); });
    return;
  }
  switch (d->StartPreroll(d->pipeline, d->uri, 0)) {
  case GST_STATE_CHANGE_FAILURE:
    d->Later([this] { d->FailOpen(); });
    return;
  case GST_STATE_CHANGE_NO_PREROLL:
    d->live = true; // a live stream: nothing to wait for
    d->Later([this] { d->Prerolled(); });
    return;
  case GST_STATE_CHANGE_SUCCESS:
    d->Later([this] { d->Prerolled(); });
    return;
  case GST_STATE_CHANGE_ASYNC:
    break;
  }
  if (d->Local())
    d->openTimer.start(d->openMs);
}

bool TMediaGraph::Play() {
  if (d->phase == TPhase::Empty || d->phase == TPhase::Preloading)
    return false;
  d->want = TWant::Playing;
  if (d->phase != TPhase::Open)
    return true; // applied once the medium is there
  if (d->buffering) {
    const int percent = d->bufferPercent;
    d->Later([this, percent] { emit BufferingChanged(percent); });
  }
  const bool run = !d->buffering;
  return gst_element_set_state(d->pipeline, run ? GST_STATE_PLAYING : GST_STATE_PAUSED) !=
         GST_STATE_CHANGE_FAILURE;
}

bool TMediaGraph::Pause() {
  if (d->phase == TPhase::Empty || d->phase == TPhase::Preloading)
    return false;
  d->want = TWant::Paused;
  if (d->phase != TPhase::Open)
    return true;
  return gst_element_set_state(d->pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

bool TMediaGraph::Stop() {
  if (!Pause())
    return false;
  // Paused at the start, reported as stopped: the medium stays open with its
  // duration, as a stopped graph keeps its filters.
  d->want = TWant::Stopped;
  SetPositions(0, 0);
  d->lastPosition = 0;
  return true;
}

int TMediaGraph::State() {
  if (!d->active)
    return gsUninitialised;
  switch (d->phase) {
  case TPhase::Empty:
  case TPhase::Preloading:
    return gsStopped;
  default:
    break;
  }
  switch (d->want) {
  case TWant::Playing:
    return gsPlaying;
  case TWant::Paused:
    return gsPaused;
  case TWant::Stopped:
    break;
  }
  return gsStopped;
}

TMediaTime TMediaGraph::Duration() {
  d->CheckDuration();
  return d->lastDuration;
}

TMediaTime TMediaGraph::CurrentPosition() {
  if (d->phase == TPhase::Empty || d->phase == TPhase::Preloading || !d->pipeline)
    return 0;
  if (d->seekTargetNs >= 0)
    return d->seekTargetNs / kNsPerUnit;
  gint64 ns = 0;
  if (gst_element_query_position(d->pipeline, GST_FORMAT_TIME, &ns) && ns >= 0)
    d->lastPosition = ns / kNsPerUnit;
  if (d->heldPosition >= 0) {
    // Until the re-opened sinks have run past it.
    if (d->lastPosition >= d->heldPosition)
      d->heldPosition = -1;
    else
      return d->heldPosition;
  }
  return d->lastPosition;
}

TMediaTime TMediaGraph::StopPosition() {
  if (d->stopNs >= 0)
    return d->stopNs / kNsPerUnit;
  return Duration();
}

bool TMediaGraph::SetPositions(TMediaTime current, TMediaTime stop) {
  const qint64 curNs = qMax<qint64>(0, current) * kNsPerUnit;
  const TMediaTime dur = Duration();
  const bool toEnd = stop <= 0 || stop < current || (dur > 0 && stop >= dur);
  const TSeek seek{curNs, toEnd ? -1 : stop * kNsPerUnit};
  switch (d->phase) {
  case TPhase::Reopening:
  case TPhase::Recovering:
    // Sought once the medium is back.
    d->pendingSeek = seek;
    d->seekTargetNs = curNs;
    return true;
  case TPhase::Open:
    break;
  default:
    return false;
  }
  if (d->seekInFlight) {
    // Only the latest target of a drag is kept.
    d->pendingSeek = seek;
    d->seekTargetNs = curNs;
    return true;
  }
  d->StartSeek(seek);
  return true;
}

bool TMediaGraph::Busy() const {
  return d->phase == TPhase::Opening || d->phase == TPhase::Reopening ||
         d->phase == TPhase::Recovering || d->seekInFlight;
}

bool TMediaGraph::Seeking() const {
  return d->seekInFlight || d->phase == TPhase::Reopening || d->phase == TPhase::Recovering;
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
  if (d->phase != TPhase::Open)
    return false;
  gint n = 0;
  g_object_get(d->pipeline, "n-video", &n, nullptr);
  return n > 0;
}

QList<TMediaTrack> TMediaGraph::Tracks(TTrackKind kind) {
  QList<TMediaTrack> tracks;
  if (d->phase != TPhase::Open || !d->pipeline)
    return tracks;
  const bool audio = kind == TTrackKind::Audio;
  gint n = 0;
  g_object_get(d->pipeline, audio ? "n-audio" : "n-text", &n, nullptr);
  for (gint i = 0; i < n; ++i) {
    GstTagList *tags = nullptr;
    g_signal_emit_by_name(d->pipeline, audio ? "get-audio-tags" : "get-text-tags", i, &tags);
    TMediaTrack t;
    if (tags) {
      gchar *text = nullptr;
      if (gst_tag_list_get_string(tags, GST_TAG_LANGUAGE_CODE, &text))
        t.Language = QString::fromUtf8(text);
      g_free(text);
      text = nullptr;
      if (gst_tag_list_get_string(tags, GST_TAG_TITLE, &text))
        t.Title = QString::fromUtf8(text);
      g_free(text);
      gst_tag_list_unref(tags);
    }
    tracks.append(t);
  }
  return tracks;
}

int TMediaGraph::CurrentTrack(TTrackKind kind) {
  if (d->phase != TPhase::Open || !d->pipeline)
    return -1;
  if (kind == TTrackKind::Subtitle) {
    guint flags = 0;
    g_object_get(d->pipeline, "flags", &flags, nullptr);
    if (!(flags & kPlayText))
      return -1;
  }
  gint current = -1;
  g_object_get(d->pipeline, kind == TTrackKind::Audio ? "current-audio" : "current-text", &current,
               nullptr);
  return current;
}

bool TMediaGraph::SelectTrack(TTrackKind kind, int index) {
  if (d->phase != TPhase::Open || !d->pipeline)
    return false;
  const bool audio = kind == TTrackKind::Audio;
  gint n = 0;
  g_object_get(d->pipeline, audio ? "n-audio" : "n-text", &n, nullptr);
  if (index >= n || index < (audio ? 0 : -1))
    return false;
  if (!audio) {
    guint flags = 0;
    g_object_get(d->pipeline, "flags", &flags, nullptr);
    g_object_set(d->pipeline, "flags", index < 0 ? flags & ~kPlayText : flags | kPlayText, nullptr);
    if (index < 0)
      return true;
  }
  g_object_set(d->pipeline, audio ? "current-audio" : "current-text", gint(index), nullptr);
  return true;
}

QImage TMediaGraph::CurrentFrame() const {
  return d->frames.Latest();
}

void TMediaGraph::SetShownSize(const QSize &size) {
  d->frameSink.SetShownSize(size);
}

QSize TMediaGraph::ShownSize() const {
  return d->frameSink.ShownSize();
}

QString TMediaGraph::FileName() const {
  return d->file;
}

QString TMediaGraph::LastError() const {
  QMutexLocker lock(&d->mutex);
  return d->lastError;
}

void TMediaGraph::SetTimeouts(int openMs, int seekMs) {
  d->openMs = qMax(0, openMs);
  d->seekMs = qMax(0, seekMs);
}

void TMediaGraph::SetTimeouts(const TGraphTimeouts &timeouts) {
  SetTimeouts(timeouts.OpenMs, timeouts.SeekMs);
  // The sources count whole seconds; a shorter bound still waits one.
  d->sourceS = guint(qMax(1, (timeouts.SourceMs + 999) / 1000));
}

// ---------------------------------------------------------------- rate, frame steps, sync

void TMediaGraphPrivate::EnsureTempoFilter() {
  if (tempoFilter || !pipeline)
    return;
  GstElement *tempo = gst_element_factory_make("scaletempo", nullptr);
  if (!tempo)
    return; // the rate still changes, with the pitch
  tempoFilter = true;
  // The filter keeps the pitch only when it is told the rate: a re-opened
  // medium's segment gets it before the filter, not after.
  if (GstPad *pad = gst_element_get_static_pad(tempo, "sink")) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &TMediaGraphPrivate::OnRateSegment,
                      this, nullptr);
    gst_object_unref(pad);
  }
  g_object_set(pipeline, "audio-filter", tempo, nullptr);
  // playbin builds a new filter into a running sound chain only when it
  // reconfigures its sinks, which a change of its flags brings about; this
  // flag matters only when a network source is set up.
  constexpr guint kBufferingFlag = 0x100;
  guint flags = 0;
  g_object_get(pipeline, "flags", &flags, nullptr);
  g_object_set(pipeline, "flags", flags ^ kBufferingFlag, nullptr);
  g_object_set(pipeline, "flags", flags, nullptr);
}

qint64 TMediaGraphPrivate::FrameDurationNs() {
  constexpr qint64 kDefaultNs = 40000000; // 25 frames a second
  qint64 ns = kDefaultNs;
  GstPad *pad = nullptr;
  g_signal_emit_by_name(pipeline, "get-video-pad", 0, &pad);
  if (!pad)
    return ns;
  if (GstCaps *caps = gst_pad_get_current_caps(pad)) {
    GstVideoInfo info;
    if (gst_video_info_from_caps(&info, caps) && info.fps_n > 0 && info.fps_d > 0)
      ns = gint64(gst_util_uint64_scale_int(GST_SECOND, info.fps_d, info.fps_n));
    gst_caps_unref(caps);
  }
  gst_object_unref(pad);
  return ns;
}

void TMediaGraphPrivate::OnStepDone(GstMessage *msg) {
  if (phase != TPhase::Open || stepFromNs < 0)
    return;
  guint64 amount = 0, duration = 0;
  GstFormat format = GST_FORMAT_UNDEFINED;
  gst_message_parse_step_done(msg, &format, &amount, nullptr, nullptr, nullptr, &duration, nullptr);
  // The sink reports the new frame's position only once it holds it; until
  // then the position is the step's end.
  if (amount > 0 && GST_CLOCK_TIME_IS_VALID(duration)) {
    qint64 to = (stepFromNs + qint64(duration)) / kNsPerUnit;
    if (lastDuration > 0)
      to = qMin(to, lastDuration);
    heldPosition = to;
    lastPosition = qMin(lastPosition, to);
  }
  stepFromNs = -1;
  emit q->FrameStepped();
}

void TMediaGraph::SetRate(double rate) {
  rate = qBound(0.1, rate, 8.0);
  if (qFuzzyCompare(rate, d->rate))
    return;
  d->rate = rate;
  if (rate != 1.0)
    d->EnsureTempoFilter();
  // Applied with a seek to where the medium is (a file that cannot seek is
  // re-opened there at the new rate; a stream that cannot keeps its rate
  // until the next medium).
  if (d->phase == TPhase::Open && (d->seekable || d->Local()))
    SetPositions(CurrentPosition(), StopPosition());
}

void TMediaGraph::SetPicture(TPictureAspect aspect, int quarterTurns) {
  static constexpr QSize kShapes[] = {{}, {4, 3}, {16, 9}, {}};
  d->frameSink.SetPicture(kShapes[int(aspect)], aspect == TPictureAspect::Fill, quarterTurns);
  // A paused picture takes the change with its next frame: the same one
  // again, through the new chain.
  if (d->phase == TPhase::Open && d->want == TWant::Paused && d->seekable)
    SetPositions(CurrentPosition(), StopPosition());
}

double TMediaGraph::Rate() const {
  return d->rate;
}

bool TMediaGraph::StepFrame(bool forward) {
  if (d->phase != TPhase::Open || d->want != TWant::Paused || !HasVideo())
    return false;
  const TMediaTime pos = CurrentPosition();
  if (!forward) {
    const TMediaTime frame = d->FrameDurationNs() / kNsPerUnit;
    if (pos <= 0 || !d->seekable)
      return false;
    SetPositions(qMax<TMediaTime>(0, pos - frame), StopPosition());
    d->Later([this] { emit FrameStepped(); });
    return true;
  }
  if (Busy() || (d->lastDuration > 0 && pos >= d->lastDuration))
    return false;
  GstElement *sink = nullptr;
  g_object_get(d->pipeline, "video-sink", &sink, nullptr);
  if (!sink)
    return false;
  d->stepFromNs = pos * kNsPerUnit;
  const bool sent =
      gst_element_send_event(sink, gst_event_new_step(GST_FORMAT_BUFFERS, 1, 1.0, TRUE, FALSE));
  gst_object_unref(sink);
  if (!sent)
    d->stepFromNs = -1;
  return sent;
}

void TMediaGraph::SetSyncOffsets(TMediaTime audio, TMediaTime subtitle) {
  if (!d->pipeline)
    return;
  g_object_set(d->pipeline, "av-offset", gint64(audio * kNsPerUnit), "text-offset",
               gint64(subtitle * kNsPerUnit), nullptr);
  d->syncOffsets = audio != 0 || subtitle != 0;
}

// ---------------------------------------------------------------- chapters

void TMediaGraphPrivate::SetChapters(QList<TChapter> list) {
  if (list == chapters)
    return;
  chapters = std::move(list);
  emit q->ChaptersChanged();
}

void TMediaGraphPrivate::OnToc(GstMessage *msg) {
  if (phase == TPhase::Empty)
    return;
  GstToc *toc = nullptr;
  gst_message_parse_toc(msg, &toc, nullptr);
  if (!toc)
    return;
  // The chapters of the first edition (or the top level when there is none).
  QList<TChapter> list;
  GList *entries = gst_toc_get_entries(toc);
  if (entries && gst_toc_entry_get_entry_type(static_cast<GstTocEntry *>(entries->data)) ==
                     GST_TOC_ENTRY_TYPE_EDITION)
    entries = gst_toc_entry_get_sub_entries(static_cast<GstTocEntry *>(entries->data));
  for (GList *l = entries; l; l = l->next) {
    auto *entry = static_cast<GstTocEntry *>(l->data);
    if (gst_toc_entry_get_entry_type(entry) != GST_TOC_ENTRY_TYPE_CHAPTER)
      continue;
    gint64 start = 0;
    gst_toc_entry_get_start_stop_times(entry, &start, nullptr);
    TChapter chapter{qMax<gint64>(0, start) / kNsPerUnit, {}};
    gchar *title = nullptr;
    if (const GstTagList *tags = gst_toc_entry_get_tags(entry);
        tags && gst_tag_list_get_string(tags, GST_TAG_TITLE, &title))
      chapter.Title = QString::fromUtf8(title);
    g_free(title);
    list.append(chapter);
  }
  gst_toc_unref(toc);
  if (!list.isEmpty())
    SetChapters(std::move(list));
}

void TMediaGraphPrivate::ReadOwnChapters() {
  static const QStringList kinds = {"mp4", "m4v", "m4a", "m4b", "mov", "3gp"};
  const QString media = plat::NameFromFileUrl(uri);
  if (media.isEmpty() || !chapters.isEmpty() ||
      !kinds.contains(QFileInfo(media).suffix().toLower()))
    return;
  chapterJob = TSideJob::Run(
      q, [media](const TSideContext &) { return ReadMp4Chapters(media); },
      [this](QList<TChapter> list) {
        if (chapters.isEmpty())
          SetChapters(std::move(list));
      });
}

QList<TChapter> TMediaGraph::Chapters() {
  return d->chapters;
}

// ---------------------------------------------------------------- decoders

void TMediaGraph::SetHardwareDecoding(bool on) {
  d->hardwareDecoding = on;
}

QString TMediaGraph::VideoDecoder() {
  if (d->phase != TPhase::Open || !d->pipeline)
    return {};
  QString name;
  GstIterator *it = gst_bin_iterate_recurse(GST_BIN(d->pipeline));
  GValue item = G_VALUE_INIT;
  while (name.isEmpty() && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto *element = GST_ELEMENT(g_value_get_object(&item));
    if (GstElementFactory *f = gst_element_get_factory(element)) {
      const gchar *klass = gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_KLASS);
      if (klass && strstr(klass, "Decoder") && strstr(klass, "Video"))
        name =
            QString::fromUtf8(gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_LONGNAME));
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return name;
}
