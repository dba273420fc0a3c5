/*
 * Drives media graphs for tests by running the event loop until a graph answers or a time limit
 * passes, judges pictures by a few sampled pixels, and installs a GStreamer decoder that fails on
 * purpose. The decoder is a GObject type registered by hand, whose state hook counts its refusals
 * in an atomic that the test reads back. It has to be registered before the pipeline meant to meet
 * it picks its decoder. Retiring it changes only its rank; the type and the count last as long as
 * the process.
 */
#include "MediaTestSupport.h"

#include "GstRuntime.h"
#include "TCaptureGraph.h"
#include "TMediaGraph.h"
#include "TestSupport.h"

#include <atomic>
#include <gst/gst.h>

namespace testsupport {

bool MidiPlays() {
  EnsureGstInit();
  for (const char *name : {"midiparse", "fluiddec"}) {
    GstElementFactory *f = gst_element_factory_find(name);
    if (!f)
      return false;
    gst_object_unref(f);
  }
  return true;
}

bool RenderFile(TMediaGraph &graph, const QString &fileOrUrl, int timeoutMs) {
  bool answered = false, ok = false;
  // Connected before Open, so an answer given from inside that call is caught too.
  const QMetaObject::Connection c =
      QObject::connect(&graph, &TPlaybackGraph::Opened, [&](bool result) {
        answered = true;
        ok = result;
      });
  graph.Open(fileOrUrl);
  WaitFor([&] { return answered; }, timeoutMs);
  // The lambda writes to locals of this call; left connected, an answer after the time-out would
  // write to a dead stack frame.
  QObject::disconnect(c);
  return ok;
}

bool StopAndWait(TCaptureGraph &graph) {
  if (graph.Stop())
    return true;
  // The graph ends the wait itself after FinishTimeoutMs; a little more for
  // the notes on their way.
  WaitFor([&] { return !graph.Finishing(); }, graph.FinishTimeoutMs() + 2000);
  // Asks the graph rather than the wait, so a time-out with the graph still up gives false.
  return !graph.Running();
}

bool HasColourBars(const QImage &image, QString *why) {
  if (image.isNull()) {
    if (why)
      *why = "no picture";
    return false;
  }
  const int y = image.height() / 4;
  // Centre of one of seven equal bars: at width 320, bars 0, 1 and 6 are read at x = 22, 68 and
  // 297.
  auto at = [&](int bar) { return image.pixel(image.width() * (2 * bar + 1) / 14, y); };
  const QRgb grey = at(0), yellow = at(1), blue = at(6);
  const bool ok = qRed(grey) > 150 && qGreen(grey) > 150 && qBlue(grey) > 150 &&
                  qRed(yellow) > 150 && qGreen(yellow) > 150 && qBlue(yellow) < 60 &&
                  qBlue(blue) > 150 && qRed(blue) < 60 && qGreen(blue) < 60;
  if (!ok && why)
    *why = QString("bars %1 %2 %3")
               .arg(grey, 6, 16, QChar('0'))
               .arg(yellow, 6, 16, QChar('0'))
               .arg(blue, 6, 16, QChar('0'));
  return ok;
}

QString QuadrantColours(const QImage &image, QRect area) {
  if (area.isEmpty())
    area = image.rect();
  QString colours;
  // Near the corners: bars that should not be there show at once.
  for (int y : {area.top() + 2, area.bottom() - 2})
    for (int x : {area.left() + 2, area.right() - 2}) {
      if (!image.rect().contains(x, y)) {
        colours += '?';
        continue;
      }
      const QRgb c = image.pixel(x, y);
      // Values from 70 to 190 are neither high nor low, so (200, 100, 30) reads '?' and not 'R'.
      auto high = [](int v) { return v > 190; };
      auto low = [](int v) { return v < 70; };
      const int r = qRed(c), g = qGreen(c), b = qBlue(c);
      if (high(r) && high(g) && high(b))
        colours += 'W';
      else if (low(r) && low(g) && low(b))
        colours += 'K';
      else if (high(r) && low(g) && low(b))
        colours += 'R';
      else if (low(r) && high(g) && low(b))
        colours += 'G';
      else if (low(r) && low(g) && high(b))
        colours += 'B';
      else
        colours += '?';
    }
  return colours;
}

namespace {

// A decoder of the kind a GPU offers, ranked above the software ones, that
// refuses every stream as a hardware decoder without its device does: it
// cannot get ready.
struct TRefusingDecoder {
  // GObject requires the parent structure to come first, here and in the class structure.
  GstElement parent;
};
struct TRefusingDecoderClass {
  GstElementClass parent;
};
// Atomic because GStreamer may change an element's state on a streaming thread while the test
// reads the count.
std::atomic<int> g_refusals{0};

GstStateChangeReturn RefuseToStart(GstElement *element, GstStateChange transition) {
  if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
    ++g_refusals;
    return GST_STATE_CHANGE_FAILURE;
  }
  // Looks up the parent from the instance's own class, so this type must stay without subclasses:
  // in one, the lookup would find this hook again and recurse.
  return GST_ELEMENT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(element)))
      ->change_state(element, transition);
}

void RefusingDecoderClassInit(gpointer klass, gpointer) {
  auto *element = GST_ELEMENT_CLASS(klass);
  static GstStaticPadTemplate sink = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                                                             GST_STATIC_CAPS("video/x-h264"));
  static GstStaticPadTemplate src =
      GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw"));
  gst_element_class_add_static_pad_template(element, &sink);
  gst_element_class_add_static_pad_template(element, &src);
  gst_element_class_set_static_metadata(element, "Refusing test decoder",
                                        "Codec/Decoder/Video/Hardware", "Refuses every stream",
                                        "tests");
  element->change_state = RefuseToStart;
}

// The pads come from the templates added in class init, so the names must match. They need no data
// functions, as the element never gets past NULL.
void RefusingDecoderInit(GTypeInstance *instance, gpointer klass) {
  auto *element = GST_ELEMENT(instance);
  for (const char *name : {"sink", "src"})
    gst_element_add_pad(
        element, gst_pad_new_from_template(
                     gst_element_class_get_pad_template(GST_ELEMENT_CLASS(klass), name), name));
}

// GObject takes a type name once per process; the static keeps later calls from registering it
// again.
GType RefusingDecoderType() {
  static const GType type = g_type_register_static_simple(
      GST_TYPE_ELEMENT, "VidoraRefusingDecoder", sizeof(TRefusingDecoderClass),
      RefusingDecoderClassInit, sizeof(TRefusingDecoder), RefusingDecoderInit, GTypeFlags(0));
  return type;
}

} // namespace

bool RegisterRefusingDecoder() {
  static const bool registered = [] {
    gst_init(nullptr, nullptr);
    return gst_element_register(nullptr, "vidorarefusingdec", GST_RANK_PRIMARY + 100,
                                RefusingDecoderType()) != FALSE;
  }();
  // Outside the once-only part, so a call after RetireRefusingDecoder raises the rank again.
  if (GstElementFactory *f = gst_element_factory_find("vidorarefusingdec")) {
    gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(f), GST_RANK_PRIMARY + 100);
    gst_object_unref(f);
  }
  return registered;
}

void RetireRefusingDecoder() {
  if (GstElementFactory *f = gst_element_factory_find("vidorarefusingdec")) {
    gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(f), GST_RANK_NONE);
    gst_object_unref(f);
  }
}

// Never reset, so a test compares the values before and after its own run.
int DecoderRefusals() {
  return g_refusals;
}

} // namespace testsupport
