/*
 * Lists the cameras and microphones GStreamer finds and turns each one's caps into a flat list of
 * fixed formats to choose from. List() asks a device monitor, gives every device it returns an id
 * and passes its caps as text to FormatsFromCaps(), where Expand() multiplies out the fields of
 * each structure. A range contributes only the common values in the tables below. The caps text
 * kept in a format is what later pins a pipeline to it. Find() works on a fresh List(), and
 * CurrentVideoFormat() asks the V4L2 driver which of the formats is set.
 */
#include "TCaptureDevices.h"

#include "CaptureTestDevices.h"
#include "GstRuntime.h"

#include <QSet>
#include <fcntl.h>
#include <gst/gst.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Values offered where a device names a range rather than fixed values.
constexpr int kSizes[][2] = {{160, 120},  {176, 144},  {320, 240},   {352, 288},   {640, 360},
                             {640, 480},  {720, 480},  {720, 576},   {800, 600},   {1024, 768},
                             {1280, 720}, {1280, 960}, {1280, 1024}, {1600, 1200}, {1920, 1080}};
constexpr int kFps[] = {5, 10, 15, 20, 25, 30, 50, 60};
constexpr int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr int kChannels[] = {1, 2};
constexpr const char *kAudioFormats[] = {"S16LE", "U8", "S24LE", "S32LE", "F32LE"};

bool TestDevicesWanted() {
  return qgetenv("VIDORA_TEST_DEVICES") == "1";
}

void EnsureInit() {
  // The provider can be registered only once GStreamer is initialised, so the order is fixed.
  EnsureGstInit();
  capturetest::RegisterProvider();
}

// The values of one field the caps allow, with cands as the common values
// where the field is a range; fallback when the caps do not name it.
QList<int> IntValues(const GValue *v, const QList<int> &cands, int fallback) {
  QList<int> out;
  if (!v)
    return {fallback};
  if (G_VALUE_HOLDS_INT(v))
    return {g_value_get_int(v)};
  if (GST_VALUE_HOLDS_INT_RANGE(v)) {
    const int lo = gst_value_get_int_range_min(v), hi = gst_value_get_int_range_max(v);
    // Steps count from the low end: for 160 to 1920 in steps of 32, 640 lies 480 above and stays,
    // 176 lies 16 above and drops out. A range that holds no common value gives an empty list,
    // hence no format.
    const int step = qMax(1, gst_value_get_int_range_step(v));
    for (int c : cands)
      if (c >= lo && c <= hi && (c - lo) % step == 0)
        out.append(c);
    return out;
  }
  if (GST_VALUE_HOLDS_LIST(v)) {
    for (guint i = 0; i < gst_value_list_get_size(v); ++i)
      out += IntValues(gst_value_list_get_value(v, i), cands, fallback);
  }
  return out;
}

QList<QPair<int, int>> FpsValues(const GValue *v) {
  QList<QPair<int, int>> out;
  // 0/1 stands for a rate the caps do not name; Expand() then leaves the field unset.
  if (!v)
    return {{0, 1}};
  if (GST_VALUE_HOLDS_FRACTION(v))
    return {{gst_value_get_fraction_numerator(v), gst_value_get_fraction_denominator(v)}};
  if (GST_VALUE_HOLDS_FRACTION_RANGE(v)) {
    const GValue *lo = gst_value_get_fraction_range_min(v);
    const GValue *hi = gst_value_get_fraction_range_max(v);
    // Both ends count as inside: 15/2 to 30/1 gives 10, 15, 20, 25 and 30, and drops 5.
    for (int f : kFps) {
      GValue c = G_VALUE_INIT;
      g_value_init(&c, GST_TYPE_FRACTION);
      gst_value_set_fraction(&c, f, 1);
      if (gst_value_compare(&c, lo) != GST_VALUE_LESS_THAN &&
          gst_value_compare(&c, hi) != GST_VALUE_GREATER_THAN)
        out.append({f, 1});
      g_value_unset(&c);
    }
    return out;
  }
  if (GST_VALUE_HOLDS_LIST(v)) {
    for (guint i = 0; i < gst_value_list_get_size(v); ++i)
      out += FpsValues(gst_value_list_get_value(v, i));
  }
  return out;
}

QStringList StringValues(const GValue *v, const QStringList &cands) {
  QStringList out;
  // One null string, not an empty list, so that the loops in Expand() still run once.
  if (!v)
    return {QString()};
  if (G_VALUE_HOLDS_STRING(v))
    return {QString::fromUtf8(g_value_get_string(v))};
  if (GST_VALUE_HOLDS_LIST(v)) {
    QStringList all;
    for (guint i = 0; i < gst_value_list_get_size(v); ++i)
      all += StringValues(gst_value_list_get_value(v, i), {});
    if (cands.isEmpty())
      return all;
    // The result follows the order of cands: a list of S32LE and S16LE comes out as S16LE, S32LE.
    // When none is known, the device's first is kept, so the device does not end up without
    // formats.
    for (const QString &c : cands)
      if (all.contains(c))
        out.append(c);
    if (out.isEmpty() && !all.isEmpty())
      out.append(all.first());
  }
  return out;
}

// Adds the fixed formats one caps structure offers.
void Expand(const GstStructure *s, QList<TCaptureFormat> &out, QSet<QString> &seen) {
  const QString type = QString::fromUtf8(gst_structure_get_name(s));
  // Takes over fixed and frees it. The serialised text serves as the duplicate key and, kept in
  // f.caps, as the text a pipeline's caps filter is set from.
  auto add = [&](TCaptureFormat f, GstStructure *fixed) {
    gchar *text = gst_structure_to_string(fixed);
    f.caps = QString::fromUtf8(text);
    g_free(text);
    gst_structure_free(fixed);
    if (!seen.contains(f.caps)) {
      seen.insert(f.caps);
      out.append(f);
    }
  };
  if (type.startsWith(QLatin1String("audio/"))) {
    QStringList fmts;
    for (const char *a : kAudioFormats)
      fmts.append(QString::fromLatin1(a));
    const QStringList formats = StringValues(gst_structure_get_value(s, "format"), fmts);
    const QList<int> rates(std::begin(kRates), std::end(kRates));
    const QList<int> chans(std::begin(kChannels), std::end(kChannels));
    for (const QString &fmt : formats)
      for (int rate : IntValues(gst_structure_get_value(s, "rate"), rates, 0))
        for (int ch : IntValues(gst_structure_get_value(s, "channels"), chans, 0)) {
          TCaptureFormat f;
          f.mediaType = type;
          f.pixelFormat = fmt;
          f.rate = rate;
          f.channels = ch;
          // Built from nothing rather than copied, so just these fields are pinned; a rate or
          // channel count of 0 means the caps did not name it and is left out.
          GstStructure *fixed = gst_structure_new_empty(type.toUtf8().constData());
          if (!fmt.isEmpty())
            gst_structure_set(fixed, "format", G_TYPE_STRING, fmt.toUtf8().constData(), nullptr);
          if (const gchar *layout = gst_structure_get_string(s, "layout"))
            gst_structure_set(fixed, "layout", G_TYPE_STRING, layout, nullptr);
          if (rate > 0)
            gst_structure_set(fixed, "rate", G_TYPE_INT, rate, nullptr);
          if (ch > 0)
            gst_structure_set(fixed, "channels", G_TYPE_INT, ch, nullptr);
          add(f, fixed);
        }
    return;
  }
  QStringList formats;
  // Compressed types other than JPEG are named by what follows the slash: video/x-h264 becomes
  // x-h264.
  if (type == QLatin1String("image/jpeg"))
    formats = {QStringLiteral("MJPG")};
  else if (type == QLatin1String("video/x-raw"))
    formats = StringValues(gst_structure_get_value(s, "format"), {});
  else
    formats = {type.mid(type.indexOf(QLatin1Char('/')) + 1)};
  // Sizes: pairs where both fields are fixed or listed, common sizes that
  // fit where either is a range.
  QList<QPair<int, int>> sizes;
  const GValue *wv = gst_structure_get_value(s, "width");
  const GValue *hv = gst_structure_get_value(s, "height");
  QList<int> widthCands, heightCands;
  for (const auto &sz : kSizes) {
    widthCands.append(sz[0]);
    heightCands.append(sz[1]);
  }
  const QList<int> ws = IntValues(wv, widthCands, 0);
  const QList<int> hs = IntValues(hv, heightCands, 0);
  const bool ranged =
      (wv && GST_VALUE_HOLDS_INT_RANGE(wv)) || (hv && GST_VALUE_HOLDS_INT_RANGE(hv));
  // With a range the table's pairs are used whole, so 1280x720 can appear but 1280x480, which is
  // no row, cannot. One fixed side works too: height 480 with a wide enough width range gives
  // 640x480 and 720x480.
  if (ranged) {
    for (const auto &sz : kSizes)
      if (ws.contains(sz[0]) && hs.contains(sz[1]))
        sizes.append({sz[0], sz[1]});
  } else {
    for (int w : ws)
      for (int h : hs)
        sizes.append({w, h});
  }
  const QList<QPair<int, int>> rates = FpsValues(gst_structure_get_value(s, "framerate"));
  for (const QString &fmt : formats)
    for (const auto &sz : sizes)
      for (const auto &fr : rates) {
        TCaptureFormat f;
        f.mediaType = type;
        f.pixelFormat = fmt;
        f.width = sz.first;
        f.height = sz.second;
        f.fpsNum = fr.first;
        f.fpsDen = fr.second;
        // The structure itself with the chosen values fixed: other fields
        // (interlacing, colorimetry, ...) stay as the device states them.
        GstStructure *fixed = gst_structure_copy(s);
        if (type == QLatin1String("video/x-raw") && !fmt.isEmpty())
          gst_structure_set(fixed, "format", G_TYPE_STRING, fmt.toUtf8().constData(), nullptr);
        if (sz.first > 0)
          gst_structure_set(fixed, "width", G_TYPE_INT, sz.first, "height", G_TYPE_INT, sz.second,
                            nullptr);
        if (fr.first > 0)
          gst_structure_set(fixed, "framerate", GST_TYPE_FRACTION, fr.first, fr.second, nullptr);
        // Fields still open (lists, ranges) are left to negotiation.
        GstStructure *clean = gst_structure_new_empty(gst_structure_get_name(fixed));
        for (int i = 0; i < gst_structure_n_fields(fixed); ++i) {
          const gchar *field = gst_structure_nth_field_name(fixed, i);
          const GValue *val = gst_structure_get_value(fixed, field);
          // This runs after the chosen values are set, so those pass, while a field that is still
          // a list is dropped. Values are copied into clean, as fixed is freed next.
          if (gst_value_is_fixed(val))
            gst_structure_set_value(clean, field, val);
        }
        gst_structure_free(fixed);
        add(f, clean);
      }
}

QString DeviceString(GstStructure *props, const char *key) {
  const gchar *v = props ? gst_structure_get_string(props, key) : nullptr;
  return v ? QString::fromUtf8(v) : QString();
}

} // namespace

QString TCaptureFormat::Text() const {
  if (mediaType.startsWith(QLatin1String("audio/"))) {
    QString ch = channels == 1   ? QStringLiteral("单声道")
                 : channels == 2 ? QStringLiteral("立体声")
                                 : QStringLiteral("%1声道").arg(channels);
    // Passing both strings to one arg() keeps a percent sign in the first from being filled by the
    // second; simplified() closes the gap an empty pixelFormat leaves.
    return QStringLiteral("%1Hz %2 %3").arg(rate).arg(pixelFormat, ch).simplified();
  }
  QString text = QStringLiteral("%1×%2 %3").arg(width).arg(height).arg(pixelFormat);
  // Four significant digits: 29.97003 shows as 29.97, and 25 as 25.
  if (fpsNum > 0)
    text += QLatin1Char(' ') + QString::number(Fps(), 'g', 4) + QStringLiteral("fps");
  return text;
}

bool TCaptureDevice::IsTestDevice() const {
  return capturetest::IsTestDevice(handle.get());
}

QList<TCaptureFormat> TCaptureDevices::FormatsFromCaps(const QString &capsText) {
  EnsureInit();
  QList<TCaptureFormat> out;
  GstCaps *caps = gst_caps_from_string(capsText.toUtf8().constData());
  if (!caps)
    return out;
  // Shared by all structures, so a format that two of them offer is listed once, where it came
  // first.
  QSet<QString> seen;
  for (guint i = 0; i < gst_caps_get_size(caps); ++i)
    Expand(gst_caps_get_structure(caps, i), out, seen);
  gst_caps_unref(caps);
  return out;
}

QList<TCaptureDevice> TCaptureDevices::List(TCaptureDevice::Kind kind) {
  EnsureInit();
  QList<TCaptureDevice> out, tests;
  GstDeviceMonitor *monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(
      monitor, kind == TCaptureDevice::Video ? "Video/Source" : "Audio/Source", nullptr);
  const bool wantTests = TestDevicesWanted();
  // The monitor is never started, so this is a single look at the devices present now, without
  // later notices.
  GList *devices = gst_device_monitor_get_devices(monitor);
  for (GList *l = devices; l; l = l->next) {
    auto *dev = static_cast<GstDevice *>(l->data);
    const bool test = capturetest::IsTestDevice(dev);
    if (test && !wantTests)
      continue;
    TCaptureDevice d;
    d.kind = kind;
    gchar *name = gst_device_get_display_name(dev);
    d.name = QString::fromUtf8(name);
    g_free(name);
    gchar *klass = gst_device_get_device_class(dev);
    d.deviceClass = QString::fromUtf8(klass);
    g_free(klass);
    GstStructure *props = gst_device_get_properties(dev);
    // Providers name the device under different keys, so they are tried in turn until one is
    // filled; the later ones are for audio only.
    d.path = DeviceString(props, "api.v4l2.path");
    if (d.path.isEmpty())
      d.path = DeviceString(props, "device.path");
    if (d.path.isEmpty() && kind == TCaptureDevice::Audio)
      d.path = DeviceString(props, "node.name");
    // PulseAudio names its sources only in a property of the device object.
    if (d.path.isEmpty() && kind == TCaptureDevice::Audio &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(dev), "internal-name")) {
      // The property is looked up first because g_object_get() complains about a name the class
      // does not have.
      gchar *internal = nullptr;
      g_object_get(dev, "internal-name", &internal, nullptr);
      d.path = QString::fromUtf8(internal);
      g_free(internal);
    }
    d.monitor = DeviceString(props, "device.class") == QLatin1String("monitor");
    if (props)
      gst_structure_free(props);
    GstDeviceProviderFactory *f = nullptr;
    if (GstObject *parent = gst_object_get_parent(GST_OBJECT(dev))) {
      if (GST_IS_DEVICE_PROVIDER(parent))
        f = gst_device_provider_get_factory(GST_DEVICE_PROVIDER(parent));
      gst_object_unref(parent);
    }
    const QString provider =
        f ? QString::fromUtf8(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)))
          : QStringLiteral("device");
    // The path comes before the name because two cameras of one model can share a name: a camera
    // at /dev/video0 without a known provider gets device:/dev/video0.
    d.id = provider + QLatin1Char(':') + (d.path.isEmpty() ? d.name : d.path);
    if (GstCaps *caps = gst_device_get_caps(dev)) {
      gchar *text = gst_caps_to_string(caps);
      d.formats = FormatsFromCaps(QString::fromUtf8(text));
      g_free(text);
      gst_caps_unref(caps);
    }
    // The handle takes a reference of its own, so the device outlives the list and the monitor
    // released below; copies of d share it.
    d.handle = std::shared_ptr<GstDevice>(GST_DEVICE(gst_object_ref(dev)),
                                          [](GstDevice *p) { gst_object_unref(p); });
    (test ? tests : out).append(d);
  }
  g_list_free_full(devices, gst_object_unref);
  gst_object_unref(monitor);
  return tests + out;
}

TCaptureDevice TCaptureDevices::Find(TCaptureDevice::Kind kind, const QString &idOrName) {
  const QList<TCaptureDevice> all = List(kind);
  // All ids are tried before any name, so a device that happens to be named like another's id
  // cannot hide it.
  for (const TCaptureDevice &d : all)
    if (d.id == idOrName)
      return d;
  for (const TCaptureDevice &d : all)
    if (d.name == idOrName)
      return d;
  return {};
}

TCaptureFormat TCaptureDevices::CurrentVideoFormat(const TCaptureDevice &device) {
  if (device.kind != TCaptureDevice::Video || device.formats.isEmpty())
    return {};
  if (device.path.startsWith(QLatin1String("/dev/"))) {
    const int fd = ::open(device.path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      v4l2_format fmt{};
      fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      v4l2_streamparm parm{};
      parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      const bool haveFmt = ::ioctl(fd, VIDIOC_G_FMT, &fmt) == 0;
      const bool haveParm = ::ioctl(fd, VIDIOC_G_PARM, &parm) == 0;
      ::close(fd);
      if (haveFmt) {
        // The code is four characters packed from the low byte up, so on a little-endian machine
        // its bytes in memory spell the name, such as YUYV.
        const uint32_t four = fmt.fmt.pix.pixelformat;
        const QString fourcc =
            QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(&four), 4));
        // The driver's names where GStreamer's differ.
        const QString pixel = fourcc == QLatin1String("YUYV")   ? QStringLiteral("YUY2")
                              : fourcc == QLatin1String("YU12") ? QStringLiteral("I420")
                                                                : fourcc;
        const v4l2_fract tpf = parm.parm.capture.timeperframe;
        for (const TCaptureFormat &f : device.formats) {
          if (f.width != int(fmt.fmt.pix.width) || f.height != int(fmt.fmt.pix.height))
            continue;
          if (f.pixelFormat != pixel)
            continue;
          // The driver gives seconds per frame, so the comparison is crossed: 25/1 matches 1/25
          // because 25 * 1 equals 1 * 25. In 64 bits the products cannot overflow. A rate unknown
          // on either side matches.
          if (haveParm && tpf.numerator > 0 && f.fpsNum > 0 &&
              qint64(f.fpsNum) * tpf.numerator != qint64(f.fpsDen) * tpf.denominator)
            continue;
          return f;
        }
      }
    }
  }
  // Reached for paths outside /dev, and when the driver does not answer or its setting is not in
  // the list; the list is not empty here.
  return device.formats.first();
}

GstElement *TCaptureDevices::CreateSource(const TCaptureDevice &device) {
  if (!device.handle)
    return nullptr;
  return gst_device_create_element(device.handle.get(), nullptr);
}
