/*
 * Runs a live GStreamer pipeline that shows a camera's picture and, when a file name is given,
 * records video and sound into an AVI. Camera frames pass a caps filter and a tee, then a preview
 * branch and a storing branch; sound joins the latter at the AVI writer. Start builds and plays
 * the pipeline; Stop on a recording sends end of stream and returns at once, and Finished follows
 * when the writer's end has reached the file. If the writer fails or overruns its time, the
 * pipeline goes down first and the file is mended afterwards. Bus messages, timers and frame
 * arrivals check the pipeline pointer and the finishing flag before they act.
 */
#include "TCaptureGraph.h"

#include "AviRepair.h"
#include "GstRuntime.h"
#include "PlatNames.h"
#include "TFrameMailbox.h"
#include "TFrameSink.h"
#include "TGstBus.h"
#include "TGstGeneration.h"

#include "TSideJob.h"
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <atomic>
#include <gst/gst.h>

// Holds the graph's state. A null pipeline means nothing runs; recording gives way to finishing
// once Stop is called. While a file is mended, finishing and repairing are both set although the
// pipeline is already gone, so code that needs elements must test the pipeline, not finishing.
class TCaptureGraphPrivate {
public:
  explicit TCaptureGraphPrivate(TCaptureGraph *owner) : q(owner) {}
  ~TCaptureGraphPrivate() { Teardown(); }

  // On false the pipeline may be half built; the caller must call Teardown, as Start does.
  bool Build(const TCaptureConfig &c, QString &error);
  // A chain from a gst-launch description, added to the pipeline.
  GstElement *AddChain(const QByteArray &desc, QString &error);
  // Can be called in any state and repeatedly: without a pipeline it only resets flags, timers and
  // pending frames.
  void Teardown();
  void OnBus(GstMessage *msg);
  void OnError(GstMessage *msg);
  // Ends the file through the writer: end of stream from each source that
  // still runs, and straight into the writer's input for a branch whose
  // source failed (nothing would come from it).
  void SendEnd();
  void EndFinishing(bool ok);
  // The writer cannot finish: the graph goes down and the file's header
  // and index are mended on the side; Finished follows.
  void RepairFile();
  // Takes an error message only, since it may parse the error out of it.
  TCaptureFault FaultOf(GstMessage *msg) const;
  static GstPadProbeReturn EndProbe(GstPad *pad, GstPadProbeInfo *info, gpointer);
  void FrameArrived();
  static GstPadProbeReturn CountProbe(GstPad *, GstPadProbeInfo *info, gpointer counter);

  TCaptureGraph *q;
  GstElement *pipeline = nullptr;
  // Elements of the pipeline (it holds them), to tell where a failure
  // came from; the writer's inputs (held here) to end a failed branch.
  GstElement *videoSource = nullptr, *audioSource = nullptr;
  GstElement *mux = nullptr, *fileSink = nullptr;
  // Set only after the branch is linked to the writer; Teardown gives the references back.
  GstPad *videoInput = nullptr, *audioInput = nullptr;
  // Set once a source has failed. SendEnd then ends that branch at the writer's input instead of
  // at the source.
  bool videoDead = false, audioDead = false;
  TCaptureFault lastFault = TCaptureFault::None;
  TSideJob repairJob;
  // Outlives the pipeline, and makes Start refuse until the mended file is reported.
  bool repairing = false;
  TCaptureConfig config;
  bool recording = false;
  bool finishing = false;
  // Moves on with each pipeline: its notes do not count for the next one.
  TGstGeneration generation;
  // Members are initialised in declaration order: generation must stay above bus and frames, and
  // frames above frameSink, because the later ones are built from the earlier.
  TGstBus bus{q, generation};
  TFrameMailbox frames{q, generation, TFrameMailbox::TRearm::OnArrival, [this] { FrameArrived(); }};
  TFrameSink frameSink{frames, {.Format = "BGRx", .Live = true}};
  QString lastError;
  // The first error posted, read on the streaming thread: a start that
  // fails says why.
  QMutex errorLock;
  // Guarded by errorLock. Only the first error of a start is kept; later ones do not replace it.
  QString postedError;
  QTimer finishTimer;
  QTimer pictureTimer;
  // Atomic because pad probes count on streaming threads while the getters and the picture timer
  // read.
  std::atomic<quint64> framesCaptured{0};
  std::atomic<quint64> framesRecorded{0};
};

namespace {

// Whether the AVI writer takes caps as they are.
bool AviTakes(const QString &capsText, const char *padTemplate) {
  // Empty caps say nothing about the format, so the answer is no and the branch gets a conversion.
  if (capsText.isEmpty())
    return false;
  GstElementFactory *f = gst_element_factory_find("avimux");
  if (!f)
    return false;
  bool ok = false;
  GstCaps *caps = gst_caps_from_string(capsText.toUtf8().constData());
  for (const GList *l = gst_element_factory_get_static_pad_templates(f); l && caps; l = l->next) {
    auto *t = static_cast<GstStaticPadTemplate *>(l->data);
    // Compares template names such as "video_%u", not the names of pads already requested.
    if (qstrcmp(t->name_template, padTemplate) != 0)
      continue;
    GstCaps *tc = gst_static_caps_get(&t->static_caps);
    // An overlap with the template is enough; caps text that does not parse skips the loop and
    // leaves the answer at no.
    ok = gst_caps_can_intersect(caps, tc);
    gst_caps_unref(tc);
  }
  if (caps)
    gst_caps_unref(caps);
  gst_object_unref(f);
  return ok;
}

// The writer's input a branch is linked to (a new reference).
GstPad *MuxInputOf(GstElement *branch) {
  // Works only after the branch has been linked; before that the pad has no peer and the result is
  // null.
  GstPad *out = gst_element_get_static_pad(branch, "src");
  GstPad *in = out ? gst_pad_get_peer(out) : nullptr;
  if (out)
    gst_object_unref(out);
  return in;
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

// TRUE turns the unlinked ends of the description into pads of the bin, so a whole chain links
// like one element. The pipeline owns the bin; the returned pointer is borrowed.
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
  if (record) {
    GstElement *sink = gst_element_factory_make("filesink", nullptr);
    mux = gst_element_factory_make("avimux", nullptr);
    // Neither element is in the pipeline yet, so whichever was made is released here, and mux is
    // cleared so that no stale pointer stays behind.
    if (!sink || !mux) {
      if (sink)
        gst_object_unref(sink);
      if (mux)
        gst_object_unref(mux);
      mux = nullptr;
      error = QStringLiteral("no AVI writer");
      return false;
    }
    // With async off the sink changes state without waiting for a first buffer from the writer.
    g_object_set(sink, "location", plat::NameToBytes(c.recordFile).constData(), "async", FALSE,
                 nullptr);
    gst_bin_add_many(GST_BIN(pipeline), mux, sink, nullptr);
    gst_element_link(mux, sink);
    fileSink = sink;
    // The end of stream reaching the file means the writer has put its
    // index and final header down.
    GstPad *in = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &EndProbe, nullptr, nullptr);
    gst_object_unref(in);
  }

  if (!c.video.IsNull()) {
    GstElement *src = TCaptureDevices::CreateSource(c.video);
    if (!src) {
      error = QStringLiteral("the video device cannot be opened");
      return false;
    }
    gst_bin_add(GST_BIN(pipeline), src);
    videoSource = src;
    QString caps = c.videoCaps;
    // Without an explicit choice the device's first format applies. If it lists none, the filter
    // stays open and the branches below fall back to decodebin.
    if (caps.isEmpty() && !c.video.formats.isEmpty())
      caps = c.video.formats.first().caps;
    GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
    if (!caps.isEmpty()) {
      GstCaps *gc = gst_caps_from_string(caps.toUtf8().constData());
      g_object_set(filter, "caps", gc, nullptr);
      if (gc)
        gst_caps_unref(gc);
    }
    // A tee pushes to its branches one after another on the same thread. Both branches start with
    // a queue, so decoding and encoding run on threads of their own.
    GstElement *tee = gst_element_factory_make("tee", nullptr);
    gst_bin_add_many(GST_BIN(pipeline), filter, tee, nullptr);
    if (!gst_element_link_many(src, filter, tee, nullptr)) {
      error = QStringLiteral("the video device refuses the format");
      return false;
    }
    // Counted ahead of the tee, so a frame counts once whichever branches exist, and the count
    // also works without a preview.
    GstPad *fsrc = gst_element_get_static_pad(filter, "src");
    gst_pad_add_probe(fsrc, GST_PAD_PROBE_TYPE_BUFFER, &CountProbe, &framesCaptured, nullptr);
    gst_object_unref(fsrc);

    // Only the start is compared, as size and rate follow it: "image/jpeg,width=640" gets jpegdec,
    // "video/x-raw,format=YUY2" no decoder, anything else decodebin.
    const bool jpeg = caps.startsWith(QLatin1String("image/jpeg"));
    const bool raw = caps.startsWith(QLatin1String("video/x-raw"));
    if (c.preview) {
      // The picture path may fall behind without holding up the file: it
      // drops old frames instead of waiting.
      const QByteArray decode = jpeg ? "jpegdec ! " : raw ? "" : "decodebin ! ";
      GstElement *show =
          AddChain("queue leaky=downstream max-size-buffers=2 max-size-time=0 max-size-bytes=0 ! " +
                       decode + frameSink.Description(),
                   error);
      if (!show || !gst_element_link(tee, show) || !frameSink.Attach(show))
        return false;
    }
    if (record) {
      // As delivered where the AVI holds it; MJPEG otherwise.
      const QByteArray conv =
          AviTakes(caps, "video_%u")
              ? ""
              : (raw ? "videoconvert ! jpegenc ! " : "decodebin ! videoconvert ! jpegenc ! ");
      // This queue does not leak: it holds up to 3000000000 ns, that is 3 seconds, with the buffer
      // and byte limits off, and blocks when full. The named identity gives the counter a place
      // behind the conversion.
      GstElement *store = AddChain("queue max-size-buffers=0 max-size-time=3000000000 "
                                   "max-size-bytes=0 ! " +
                                       conv + "identity name=stored",
                                   error);
      // Linking to the writer requests its input pad, which MuxInputOf then looks up.
      if (!store || !gst_element_link(tee, store) || !gst_element_link(store, mux)) {
        // AddChain's own text is kept; only a failed link leaves the error empty.
        if (error.isEmpty())
          error = QStringLiteral("the AVI writer refuses the video");
        return false;
      }
      videoInput = MuxInputOf(store);
      GstElement *stored = gst_bin_get_by_name(GST_BIN(store), "stored");
      GstPad *pad = gst_element_get_static_pad(stored, "src");
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &CountProbe, &framesRecorded, nullptr);
      gst_object_unref(pad);
      gst_object_unref(stored);
    }
  }

  // Sound has no preview here, so without a file the audio device is not opened.
  if (record && !c.audio.IsNull()) {
    GstElement *src = TCaptureDevices::CreateSource(c.audio);
    if (!src) {
      error = QStringLiteral("the audio device cannot be opened");
      return false;
    }
    gst_bin_add(GST_BIN(pipeline), src);
    audioSource = src;
    // The text ends in " ! " with or without the conversion, and the closing identity completes it
    // either way.
    QByteArray chain = "capsfilter name=fmt ! queue max-size-buffers=0 max-size-bytes=0 "
                       "max-size-time=3000000000 ! ";
    // Empty audio caps count as not taken, so such a source is converted to S16LE.
    if (!AviTakes(c.audioCaps, "audio_%u"))
      chain += "audioconvert ! audioresample ! audio/x-raw,format=S16LE ! ";
    GstElement *sound = AddChain(chain + "identity", error);
    if (!sound)
      return false;
    // Without caps the filter named fmt lets any format through.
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
    audioInput = MuxInputOf(sound);
  }
  return true;
}

// Runs on a streaming thread, so it only posts a message: a teardown from here would wait for its
// own thread. The pipeline's own end of stream needs every sink to have ended, while this note
// depends on the file sink alone.
GstPadProbeReturn TCaptureGraphPrivate::EndProbe(GstPad *pad, GstPadProbeInfo *info, gpointer) {
  if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) {
    GstObject *sink = gst_pad_get_parent(pad);
    gst_element_post_message(
        GST_ELEMENT(sink),
        gst_message_new_application(sink, gst_structure_new_empty("vidora-file-complete")));
    gst_object_unref(sink);
  }
  return GST_PAD_PROBE_OK;
}

// The failing element is often nested inside a source bin, so ancestors are checked as well as the
// element itself.
TCaptureFault TCaptureGraphPrivate::FaultOf(GstMessage *msg) const {
  GstObject *from = GST_MESSAGE_SRC(msg);
  auto within = [from](GstElement *e) {
    return e && (from == GST_OBJECT(e) || gst_object_has_as_ancestor(from, GST_OBJECT(e)));
  };
  if (within(videoSource))
    return TCaptureFault::VideoDevice;
  if (within(audioSource))
    return TCaptureFault::SoundSource;
  if (within(fileSink) || within(mux)) {
    GError *err = nullptr;
    gst_message_parse_error(msg, &err, nullptr);
    const bool full =
        err && g_error_matches(err, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT);
    g_clear_error(&err);
    return full ? TCaptureFault::DiskFull : TCaptureFault::File;
  }
  // Errors from the filter, the tee or the branch chains land here; they mark neither a source as
  // dead nor the file as lost.
  return TCaptureFault::Other;
}

// The writer finishes only when all its inputs have ended. If the camera fails during a recording,
// the video input gets its end directly, while the sound's end travels through its queue behind
// the samples still waiting there. OnError may call this again when a source fails during
// finishing.
void TCaptureGraphPrivate::SendEnd() {
  if (videoDead && videoInput)
    gst_pad_send_event(videoInput, gst_event_new_eos());
  if (audioDead && audioInput)
    gst_pad_send_event(audioInput, gst_event_new_eos());
  if (videoSource && !videoDead)
    gst_element_send_event(videoSource, gst_event_new_eos());
  if (audioSource && !audioDead)
    gst_element_send_event(audioSource, gst_event_new_eos());
}

GstPadProbeReturn TCaptureGraphPrivate::CountProbe(GstPad *, GstPadProbeInfo *, gpointer counter) {
  ++*static_cast<std::atomic<quint64> *>(counter);
  return GST_PAD_PROBE_OK;
}

// An arriving frame also ends the wait for a first picture.
void TCaptureGraphPrivate::FrameArrived() {
  // The picture ends with the stop: what the file still takes while it is
  // completed is not shown (the window has cleared its picture by then).
  if (!pipeline || finishing)
    return;
  pictureTimer.stop();
  const QImage frame = frames.Latest();
  if (!frame.isNull())
    emit q->FrameReady(frame);
}

// Completion can be announced twice, by the file note and by the pipeline's end of stream. The
// first one tears the pipeline down, so the second is stopped by this check.
void TCaptureGraphPrivate::OnBus(GstMessage *msg) {
  if (!pipeline)
    return;
  switch (GST_MESSAGE_TYPE(msg)) {
  case GST_MESSAGE_APPLICATION:
    if (finishing && gst_structure_has_name(gst_message_get_structure(msg), "vidora-file-complete"))
      EndFinishing(true);
    return;
  case GST_MESSAGE_EOS:
    // An end of stream that nobody asked for is ignored.
    if (finishing)
      EndFinishing(true);
    return;
  case GST_MESSAGE_ERROR:
    OnError(msg);
    return;
  default:
    return;
  }
}

// Before a stop, an error is reported and ends a recording through Stop. During finishing no
// GraphError is sent; the outcome reaches the receiver through Finished.
void TCaptureGraphPrivate::OnError(GstMessage *msg) {
  const QString text = ErrorText(msg);
  const TCaptureFault fault = FaultOf(msg);
  lastError = text;
  lastFault = fault;
  const bool fileLost = fault == TCaptureFault::DiskFull || fault == TCaptureFault::File;
  if (fault == TCaptureFault::VideoDevice)
    videoDead = true;
  else if (fault == TCaptureFault::SoundSource)
    audioDead = true;
  if (finishing) {
    // The writer cannot put its end down any more; a failed source's
    // branch is ended straight into it.
    if (fileLost)
      RepairFile();
    else
      SendEnd();
    return;
  }
  // The receiver of GraphError may stop or even delete the graph. self must therefore be tested
  // before any member is read again, and recording is checked once more in case Stop has already
  // run.
  const bool wasRecording = recording;
  QPointer<TCaptureGraph> self(q);
  emit q->GraphError(text);
  // Every end of a recording finishes its file: unless the receiver
  // stopped the graph, it ends here.
  if (self && wasRecording && recording && pipeline)
    q->Stop();
}

// The name is copied and the signal sent last, because a receiver may start the next recording,
// which replaces config.
void TCaptureGraphPrivate::EndFinishing(bool ok) {
  const QString file = config.recordFile;
  finishing = false;
  finishTimer.stop();
  Teardown();
  emit q->Finished(file, ok);
}

void TCaptureGraphPrivate::RepairFile() {
  const QString file = config.recordFile;
  Teardown(); // the file is closed: nothing writes to it any more
  // Set after Teardown, which clears it. With both flags up, Stop keeps answering false and Start
  // refuses.
  finishing = true;
  repairing = true;
  // The work captures only the file name and touches no graph state; the flags change in the
  // completion callback.
  repairJob = TSideJob::Run(
      q, [file](const TSideContext &) { return RepairAvi(file).Ok(); },
      [this, file](bool ok) {
        // Cleared before the signal so that a receiver can call Start from it.
        repairing = false;
        finishing = false;
        emit q->Finished(file, ok);
      });
}

void TCaptureGraphPrivate::Teardown() {
  pictureTimer.stop();
  finishTimer.stop();
  if (pipeline) {
    // NULL joins every streaming thread, so no callback runs after this.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    bus.Detach();
    frameSink.Detach();
    gst_object_unref(pipeline);
    pipeline = nullptr;
  }
  // These references are the graph's own, so the pads stay valid until here even though the
  // pipeline has been released.
  for (GstPad **pad : {&videoInput, &audioInput})
    if (*pad) {
      gst_object_unref(*pad);
      *pad = nullptr;
    }
  // Borrowed pointers that ended with the pipeline. The config, last error, last fault and frame
  // counts are kept, so the getters still answer after a stop.
  videoSource = audioSource = mux = fileSink = nullptr;
  videoDead = audioDead = false;
  generation.Next();
  recording = false;
  finishing = false;
  frames.Clear();
}

TCaptureGraph::TCaptureGraph(QObject *parent)
    : TLiveGraph(parent), d(new TCaptureGraphPrivate(this)) {
  d->finishTimer.setSingleShot(true);
  d->pictureTimer.setSingleShot(true);
  // While a file is being mended finishing is set but the pipeline is null, so a late timeout
  // cannot begin a second repair.
  connect(&d->finishTimer, &QTimer::timeout, this, [this] {
    // The writer did not finish in time: the file is mended instead.
    if (d->finishing && d->pipeline)
      d->RepairFile();
  });
  // Tests the camera's frame count, since a graph without preview may never report an arrival. The
  // pipeline keeps running; videoDead makes a later Stop end the video at the writer.
  connect(&d->pictureTimer, &QTimer::timeout, this, [this] {
    if (d->pipeline && !d->finishing && d->framesCaptured == 0) {
      d->lastError = QStringLiteral("the video device delivers no picture");
      d->lastFault = TCaptureFault::VideoDevice;
      d->videoDead = true;
      emit GraphError(d->lastError);
    }
  });
}

// No event loop can be relied on here, so the end of the file is awaited by popping bus messages,
// and a repair runs in this thread.
TCaptureGraph::~TCaptureGraph() {
  if (d->pipeline && (d->recording || d->finishing)) {
    // Last chance for the file's end; bounded, the window is going away.
    if (!d->finishing) {
      d->SendEnd();
      d->finishing = true;
    }
    // Waited for here: the messages stay on the bus to be popped.
    d->bus.Detach();
    GstBus *bus = gst_element_get_bus(d->pipeline);
    // The clock counts microseconds: 5000 ms becomes 5000000. The widening comes before the
    // multiplication so it cannot overflow an int.
    const gint64 deadline = g_get_monotonic_time() + gint64(m_finishMs) * 1000;
    bool complete = false, lost = false;
    while (!complete && !lost) {
      // Recomputed on each pass, so a series of messages cannot stretch the wait past the
      // deadline.
      const gint64 left = deadline - g_get_monotonic_time();
      if (left <= 0)
        break;
      GstMessage *m = gst_bus_timed_pop_filtered(
          bus, GstClockTime(left) * GST_USECOND,
          GstMessageType(GST_MESSAGE_APPLICATION | GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
      if (!m)
        break;
      if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
        const TCaptureFault fault = d->FaultOf(m);
        lost = fault == TCaptureFault::DiskFull || fault == TCaptureFault::File;
        d->videoDead |= fault == TCaptureFault::VideoDevice;
        d->audioDead |= fault == TCaptureFault::SoundSource;
        // A source that died during the wait will not deliver its end, so the ends are sent again
        // with the updated flags.
        if (!lost)
          d->SendEnd();
      } else {
        complete = GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS ||
                   gst_structure_has_name(gst_message_get_structure(m), "vidora-file-complete");
      }
      gst_message_unref(m);
    }
    gst_object_unref(bus);
    // Timed out or file lost: the pipeline must let go of the file before the repair opens it.
    if (!complete) {
      const QString file = d->config.recordFile;
      d->Teardown();
      (void)RepairAvi(file);
    }
  }
  // A repair already under way gets the same bounded time.
  if (d->repairing)
    (void)d->repairJob.Wait(m_finishMs);
  d->repairJob.Cancel();
  d->Teardown();
}

bool TCaptureGraph::Start(const TCaptureConfig &config) {
  if (d->repairing) {
    d->lastError = QStringLiteral("the last recording is still being completed");
    return false;
  }
  if (d->pipeline)
    d->Teardown();
  EnsureGstInit();
  d->config = config;
  d->lastError.clear();
  d->lastFault = TCaptureFault::None;
  {
    QMutexLocker lock(&d->errorLock);
    d->postedError.clear();
  }
  d->framesCaptured = 0;
  d->framesRecorded = 0;
  QString error;
  if (!d->Build(config, error)) {
    d->lastError = error;
    d->Teardown();
    return false;
  }
  // Attached before the state change, so that errors posted while the devices open are caught. The
  // second callback only stores the text, under the lock.
  d->bus.Attach(
      d->pipeline, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_APPLICATION),
      [this](GstMessage *msg) { d->OnBus(msg); },
      [this](GstMessage *msg) {
        if (GST_MESSAGE_TYPE(msg) != GST_MESSAGE_ERROR)
          return;
        QMutexLocker lock(&d->errorLock);
        if (d->postedError.isEmpty())
          d->postedError = ErrorText(msg);
      });
  // Only an outright failure counts; a live pipeline may also answer that it is still changing or
  // has no preroll.
  if (gst_element_set_state(d->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // The reason was posted on the way: a device busy or gone, a file not
    // writable.
    {
      QMutexLocker lock(&d->errorLock);
      d->lastError = d->postedError;
    }
    if (d->lastError.isEmpty())
      d->lastError = QStringLiteral("the capture graph does not start");
    d->Teardown();
    return false;
  }
  // Set only once the start has succeeded, so a failed start never needs its file finished.
  d->recording = !config.recordFile.isEmpty();
  if (!config.video.IsNull())
    d->pictureTimer.start(m_noPictureMs);
  return true;
}

// True means nothing is left to wait for; false means the file is still being completed and
// Finished will follow.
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
  // Started before the choice below: RepairFile stops it again through Teardown.
  d->finishTimer.start(m_finishMs);
  // A file that cannot take more is mended at once; otherwise the writer
  // completes its index at the end of stream.
  if (d->lastFault == TCaptureFault::DiskFull || d->lastFault == TCaptureFault::File)
    d->RepairFile();
  else
    d->SendEnd();
  return false;
}

// Stays true while the writer finishes, but is false during a repair, when only Finishing is true.
bool TCaptureGraph::Running() const {
  return d->pipeline != nullptr;
}
bool TCaptureGraph::Recording() const {
  return d->recording;
}
bool TCaptureGraph::Finishing() const {
  return d->finishing || d->repairing;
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
// Counts frames handed to the writer, so it can trail FramesCaptured by what the queue still
// holds.
quint64 TCaptureGraph::FramesRecorded() const {
  return d->framesRecorded;
}
QString TCaptureGraph::LastError() const {
  return d->lastError;
}
TCaptureFault TCaptureGraph::LastFault() const {
  return d->lastFault;
}

QImage TCaptureGraph::CurrentFrame() const {
  // Before the sink has drawn one, the first frame announced.
  const QImage drawn = d->pipeline ? d->frameSink.DrawnFrame() : QImage();
  return drawn.isNull() ? d->frames.Latest() : drawn;
}

void TCaptureGraph::SetOverlayWindow(quintptr window) {
  d->frameSink.SetOverlayWindow(window);
}

bool TCaptureGraph::DrawsOverlay() const {
  return d->pipeline && d->frameSink.DrawsOverlay();
}

void TCaptureGraph::OverlayExposed() {
  d->frameSink.ExposeOverlay();
}

void TCaptureGraph::SetShownSize(const QSize &size) {
  d->frameSink.SetShownSize(size);
}

QSize TCaptureGraph::ShownSize() const {
  return d->frameSink.ShownSize();
}

// Time since the pipeline began to play, in units of 100 ns: one second is 1000000000 / 100 =
// 10000000. The values are unsigned, so a clock not yet past the base time gives 0 instead of
// wrapping round.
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

// Timers read these values when they start; one already running keeps its old interval.
void TCaptureGraph::SetTimeouts(int finishMs, int noPictureMs) {
  m_finishMs = finishMs;
  m_noPictureMs = noPictureMs;
}
