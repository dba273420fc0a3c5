/*
 * Gives GStreamer's device monitor two in-process devices, a live test pattern and a tone, as
 * GObject types. The provider's probe hands out the same two objects each time, and each makes a
 * new source bin on request. The camera's colour balance lives in an element outside any pipeline:
 * a new camera bin copies it at creation, and SetChannel() writes it there first and then to the
 * bins still alive, found through weak references. One mutex per device guards the stored values
 * and that list. Whether a camera bin delivers raw video or JPEG is settled when its pad is
 * linked.
 */
#include "CaptureTestDevices.h"

#include "GstRuntime.h"

#include <QMutex>
#include <QMutexLocker>
#include <gst/video/colorbalance.h>
#include <mutex>
#include <vector>

namespace {

// The formats the test camera offers: discrete, as a webcam's are.
constexpr const char *kCameraCaps =
    "video/x-raw,format=YUY2,width=640,height=480,framerate=25/1,pixel-aspect-ratio=1/1;"
    "video/x-raw,format=YUY2,width=320,height=240,framerate=25/1,pixel-aspect-ratio=1/1;"
    "image/jpeg,width=640,height=480,framerate=25/1,pixel-aspect-ratio=1/1;"
    "image/jpeg,width=320,height=240,framerate=25/1,pixel-aspect-ratio=1/1";
constexpr const char *kMicrophoneCaps =
    "audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=2;"
    "audio/x-raw,format=S16LE,layout=interleaved,rate=44100,channels=1;"
    "audio/x-raw,format=S16LE,layout=interleaved,rate=22050,channels=1";

} // namespace

G_BEGIN_DECLS

struct VidoraTestDevice {
  GstDevice parent;
  gboolean video;
  // The colour-balance values live here (a videobalance never put in a
  // pipeline), so they outlast each preview as a driver's controls do.
  GstElement *store;
  // Held by pointer, like the vector below, because GObject allocates the instance as plain memory
  // and runs no C++ constructor.
  QMutex *lock;
  std::vector<GWeakRef *> *live; // videobalance elements of running sources
};
struct VidoraTestDeviceClass {
  GstDeviceClass parent_class;
};
struct VidoraTestDeviceProvider {
  GstDeviceProvider parent;
};
struct VidoraTestDeviceProviderClass {
  GstDeviceProviderClass parent_class;
};

GType vidora_test_device_get_type(void);
GType vidora_test_device_provider_get_type(void);

G_END_DECLS

G_DEFINE_TYPE(VidoraTestDevice, vidora_test_device, GST_TYPE_DEVICE)
G_DEFINE_TYPE(VidoraTestDeviceProvider, vidora_test_device_provider, GST_TYPE_DEVICE_PROVIDER)

namespace {

VidoraTestDevice *AsTest(GstDevice *d) {
  return G_TYPE_CHECK_INSTANCE_TYPE(d, vidora_test_device_get_type())
             ? reinterpret_cast<VidoraTestDevice *>(d)
             : nullptr;
}

// Copies the stored balance onto a live element.
void ApplyStore(VidoraTestDevice *dev, GstElement *balance) {
  static const char *const props[] = {"brightness", "contrast", "hue", "saturation"};
  for (const char *p : props) {
    gdouble v = 0;
    // g_object_get writes through the pointer in the property's own type, so v has to be a
    // gdouble. Both callers hold dev->lock, so no change lands halfway through the four copies.
    g_object_get(dev->store, p, &v, nullptr);
    g_object_set(balance, p, v, nullptr);
  }
}

// The ghost pad's own query handling, which answers everything else.
GstPadQueryFunction g_ghostQuery = nullptr;

// Until it is linked the camera offers all its formats, raw and JPEG alike.
gboolean OnCameraQuery(GstPad *pad, GstObject *parent, GstQuery *query) {
  if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS && !g_object_get_data(G_OBJECT(pad), "chosen")) {
    // The caps are handed over, so nothing is released here. A filter of image/jpeg, for example,
    // leaves the two JPEG entries of the four.
    AnswerCapsQuery(query, gst_caps_from_string(kCameraCaps));
    return TRUE;
  }
  return g_ghostQuery ? g_ghostQuery(pad, parent, query)
                      : gst_pad_query_default(pad, parent, query);
}

// The camera picks raw or MJPEG by what it is linked to, as a device with
// both outputs does: an encoder goes in when downstream takes only JPEG.
void OnCameraLinked(GstPad *ghost, GstPad *peer, gpointer) {
  // Set before anything else, so that from the first link on the pad answers with what its target
  // really delivers instead of the full offer.
  g_object_set_data(G_OBJECT(ghost), "chosen", GINT_TO_POINTER(1));
  GstElement *bin = GST_ELEMENT(gst_object_get_parent(GST_OBJECT(ghost)));
  if (!bin)
    return;
  GstCaps *offer = gst_caps_from_string(kCameraCaps);
  // The offer goes along as a filter, and the first structure of the answer decides: a peer that
  // takes only image/jpeg gets JPEG, one that lists raw video first keeps the raw path.
  GstCaps *want = gst_pad_query_caps(peer, offer);
  gst_caps_unref(offer);
  const bool jpeg = !gst_caps_is_empty(want) &&
                    gst_structure_has_name(gst_caps_get_structure(want, 0), "image/jpeg");
  gst_caps_unref(want);
  GstElement *enc = gst_bin_get_by_name(GST_BIN(bin), "jpeg");
  if (jpeg && !enc) {
    GstElement *raw = gst_bin_get_by_name(GST_BIN(bin), "raw");
    enc = gst_element_factory_make("jpegenc", "jpeg");
    gst_bin_add(GST_BIN(bin), enc);
    // Retarget first: that frees the raw filter's output for the encoder.
    GstPad *src = gst_element_get_static_pad(enc, "src");
    gst_ghost_pad_set_target(GST_GHOST_PAD(ghost), src);
    gst_object_unref(src);
    gst_element_link(raw, enc);
    gst_object_unref(raw);
    // An element added to a bin stays in the NULL state until told otherwise; without this it
    // would not pass data when the bin is already started.
    gst_element_sync_state_with_parent(enc);
    gst_object_ref(enc); // balances the unref below
  }
  if (enc)
    gst_object_unref(enc);
  gst_object_unref(bin);
}

GstElement *CreateElement(GstDevice *device, const gchar *name) {
  VidoraTestDevice *dev = AsTest(device);
  GError *err = nullptr;
  GstElement *bin = nullptr;
  if (dev->video) {
    // FALSE asks for no automatic ghost pads: the one pad is made by hand below, as the camera's
    // needs its own query function and signal.
    bin = gst_parse_bin_from_description(
        "videotestsrc is-live=true ! videobalance name=balance ! videoconvert ! videoscale ! "
        "capsfilter name=raw",
        FALSE, &err);
  } else {
    bin = gst_parse_bin_from_description(
        "audiotestsrc is-live=true volume=0.2 ! audioconvert ! audioresample ! capsfilter name=raw",
        FALSE, &err);
  }
  if (!bin) {
    g_clear_error(&err);
    return nullptr;
  }
  if (name)
    gst_object_set_name(GST_OBJECT(bin), name);
  GstElement *raw = gst_bin_get_by_name(GST_BIN(bin), "raw");
  GstCaps *caps = gst_caps_from_string(dev->video ? kCameraCaps : kMicrophoneCaps);
  if (dev->video) {
    // Only the raw half of the offer; the encoder makes the JPEG half.
    GstCaps *rawCaps = gst_caps_new_empty();
    // Appending takes ownership of a structure, so each is copied out of caps, which is still
    // released as a whole. The four entries leave two, YUY2 at 640x480 and at 320x240.
    for (guint i = 0; i < gst_caps_get_size(caps); ++i)
      if (gst_structure_has_name(gst_caps_get_structure(caps, i), "video/x-raw"))
        gst_caps_append_structure(rawCaps, gst_structure_copy(gst_caps_get_structure(caps, i)));
    g_object_set(raw, "caps", rawCaps, nullptr);
    gst_caps_unref(rawCaps);
  } else {
    g_object_set(raw, "caps", caps, nullptr);
  }
  gst_caps_unref(caps);
  GstPad *src = gst_element_get_static_pad(raw, "src");
  GstPad *ghost = gst_ghost_pad_new("src", src);
  gst_object_unref(src);
  gst_object_unref(raw);
  gst_element_add_pad(bin, ghost);
  if (dev->video) {
    // Read before the next line replaces it; the other way round OnCameraQuery() would end up
    // calling itself.
    g_ghostQuery = GST_PAD_QUERYFUNC(ghost);
    gst_pad_set_query_function(ghost, &OnCameraQuery);
    g_signal_connect(ghost, "linked", G_CALLBACK(OnCameraLinked), nullptr);
    GstElement *balance = gst_bin_get_by_name(GST_BIN(bin), "balance");
    // The lock spans both copying the values and joining the list. Were it dropped between, a
    // SetChannel() in the gap would miss this element and leave it with old values.
    QMutexLocker lock(dev->lock);
    ApplyStore(dev, balance);
    // Forget sources that are gone, then remember this one.
    auto &live = *dev->live;
    for (auto it = live.begin(); it != live.end();) {
      GObject *o = static_cast<GObject *>(g_weak_ref_get(*it));
      if (o) {
        g_object_unref(o);
        ++it;
      } else {
        g_weak_ref_clear(*it);
        delete *it;
        it = live.erase(it);
      }
    }
    // On the heap because GLib remembers the address of a GWeakRef: stored by value, it would move
    // when the vector grows.
    auto *ref = new GWeakRef;
    g_weak_ref_init(ref, balance);
    live.push_back(ref);
    gst_object_unref(balance);
  }
  return bin;
}

void DeviceFinalize(GObject *object) {
  auto *dev = reinterpret_cast<VidoraTestDevice *>(object);
  if (dev->store)
    gst_object_unref(dev->store);
  if (dev->live) {
    for (GWeakRef *r : *dev->live) {
      // Cleared before being freed, or a still living element would later write to freed memory.
      g_weak_ref_clear(r);
      delete r;
    }
    delete dev->live;
  }
  delete dev->lock;
  G_OBJECT_CLASS(vidora_test_device_parent_class)->finalize(object);
}

GstDevice *NewDevice(bool video) {
  GstCaps *caps = gst_caps_from_string(video ? kCameraCaps : kMicrophoneCaps);
  GstStructure *props =
      gst_structure_new("vidora-test", "device.api", G_TYPE_STRING, "vidora-test", nullptr);
  auto *dev = static_cast<VidoraTestDevice *>(g_object_new(
      vidora_test_device_get_type(), "display-name", video ? "Test Camera" : "Test Microphone",
      "device-class", video ? "Video/Source" : "Audio/Source", "caps", caps, "properties", props,
      nullptr));
  gst_caps_unref(caps);
  gst_structure_free(props);
  dev->video = video;
  if (video) {
    // Only the camera gets a store; Channels() and SetChannel() take its absence to mean there is
    // nothing to adjust. No bin will own it, so the floating reference is sunk here.
    dev->store = gst_element_factory_make("videobalance", nullptr);
    if (dev->store)
      gst_object_ref_sink(dev->store);
  }
  return GST_DEVICE(gst_object_ref_sink(dev));
}

// Each pointer holds a reference of its own, so a caller that releases the probed list does not
// free the devices.
GstDevice *g_camera = nullptr;
GstDevice *g_microphone = nullptr;

GList *Probe(GstDeviceProvider *) {
  // The same two objects every time: their controls keep their values.
  static std::once_flag once;
  std::call_once(once, [] {
    g_camera = NewDevice(true);
    g_microphone = NewDevice(false);
  });
  GList *list = nullptr;
  list = g_list_append(list, gst_object_ref(g_camera));
  list = g_list_append(list, gst_object_ref(g_microphone));
  return list;
}

} // namespace

static void vidora_test_device_class_init(VidoraTestDeviceClass *klass) {
  GST_DEVICE_CLASS(klass)->create_element = &CreateElement;
  G_OBJECT_CLASS(klass)->finalize = &DeviceFinalize;
}

static void vidora_test_device_init(VidoraTestDevice *dev) {
  dev->video = FALSE;
  dev->store = nullptr;
  dev->lock = new QMutex;
  dev->live = new std::vector<GWeakRef *>;
}

static void vidora_test_device_provider_class_init(VidoraTestDeviceProviderClass *klass) {
  GstDeviceProviderClass *pc = GST_DEVICE_PROVIDER_CLASS(klass);
  pc->probe = &Probe;
  gst_device_provider_class_set_static_metadata(pc, "Vidora test devices", "Source/Video/Audio",
                                                "A live test pattern and a test tone",
                                                "Vidora Studio");
}

// G_DEFINE_TYPE requires this function, though the provider has no fields to set.
static void vidora_test_device_provider_init(VidoraTestDeviceProvider *) {}

namespace capturetest {

void RegisterProvider() {
  static std::once_flag once;
  std::call_once(once, [] {
    gst_device_provider_register(nullptr, "vidoratestdevices", GST_RANK_PRIMARY,
                                 vidora_test_device_provider_get_type());
  });
}

bool IsTestDevice(GstDevice *device) {
  return device && AsTest(device);
}

QList<Channel> Channels(GstDevice *device) {
  QList<Channel> out;
  VidoraTestDevice *dev = AsTest(device);
  if (!dev || !dev->store)
    return out;
  QMutexLocker lock(dev->lock);
  GstColorBalance *cb = GST_COLOR_BALANCE(dev->store);
  for (const GList *l = gst_color_balance_list_channels(cb); l; l = l->next) {
    auto *ch = static_cast<GstColorBalanceChannel *>(l->data);
    out.append({QString::fromUtf8(ch->label), ch->min_value, ch->max_value,
                gst_color_balance_get_value(cb, ch)});
  }
  return out;
}

bool SetChannel(GstDevice *device, const QString &label, int value) {
  VidoraTestDevice *dev = AsTest(device);
  if (!dev || !dev->store)
    return false;
  QMutexLocker lock(dev->lock);
  GstColorBalance *cb = GST_COLOR_BALANCE(dev->store);
  GstColorBalanceChannel *found = nullptr;
  for (const GList *l = gst_color_balance_list_channels(cb); l; l = l->next) {
    auto *ch = static_cast<GstColorBalanceChannel *>(l->data);
    if (label.compare(QString::fromUtf8(ch->label), Qt::CaseInsensitive) == 0)
      found = ch;
  }
  if (!found)
    return false;
  // Out-of-range values are clamped, not refused: anything above max_value is stored as max_value
  // and the call still returns true. The store changes first because ApplyStore() copies from it.
  gst_color_balance_set_value(cb, found, qBound(found->min_value, value, found->max_value));
  for (GWeakRef *r : *dev->live) {
    // The strong reference keeps the element alive while it is written, even if its pipeline is
    // released on another thread meanwhile.
    if (auto *balance = static_cast<GstElement *>(g_weak_ref_get(r))) {
      ApplyStore(dev, balance);
      gst_object_unref(balance);
    }
  }
  return true;
}

} // namespace capturetest
