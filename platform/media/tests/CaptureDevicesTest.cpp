// Capture devices through the device monitor, with the in-process test
// devices: listing, formats from caps, real frames in each format, controls.
#include "TCaptureDevices.h"
#include "TDeviceControls.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

namespace {

TCaptureDevice TestCamera() {
  return TCaptureDevices::Find(TCaptureDevice::Video, "Test Camera");
}

// Runs device ! capsfilter(caps) ! appsink and returns the first sample's
// caps and the average of its first bytes (nullptr caps on failure).
struct TPulled {
  QString caps;
  QByteArray head;
};
TPulled PullOne(const TCaptureDevice &dev, const QString &caps) {
  TPulled out;
  GstElement *pipe = gst_pipeline_new(nullptr);
  GstElement *src = TCaptureDevices::CreateSource(dev);
  GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
  GstElement *sink = gst_element_factory_make("appsink", nullptr);
  if (!src || !filter || !sink)
    return out;
  GstCaps *c = gst_caps_from_string(caps.toUtf8().constData());
  g_object_set(filter, "caps", c, nullptr);
  gst_caps_unref(c);
  gst_bin_add_many(GST_BIN(pipe), src, filter, sink, nullptr);
  EXPECT_TRUE(gst_element_link_many(src, filter, sink, nullptr));
  gst_element_set_state(pipe, GST_STATE_PLAYING);
  if (GstSample *s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND)) {
    gchar *t = gst_caps_to_string(gst_sample_get_caps(s));
    out.caps = QString::fromUtf8(t);
    g_free(t);
    GstMapInfo map;
    GstBuffer *buf = gst_sample_get_buffer(s);
    if (gst_buffer_map(buf, &map, GST_MAP_READ)) {
      out.head =
          QByteArray(reinterpret_cast<const char *>(map.data), int(qMin<gsize>(map.size, 64)));
      gst_buffer_unmap(buf, &map);
    }
    gst_sample_unref(s);
  }
  gst_element_set_state(pipe, GST_STATE_NULL);
  gst_object_unref(pipe);
  return out;
}

TEST(CaptureDevicesTest, TestDevicesAreListedFirstWithTheirFormats) {
  const QList<TCaptureDevice> video = TCaptureDevices::VideoDevices();
  ASSERT_FALSE(video.isEmpty());
  EXPECT_EQ(video.first().name, "Test Camera");
  EXPECT_TRUE(video.first().IsTestDevice());
  EXPECT_EQ(video.first().deviceClass, "Video/Source");
  QStringList texts;
  for (const TCaptureFormat &f : video.first().formats)
    texts << f.Text();
  EXPECT_EQ(texts, QStringList({"640×480 YUY2 25fps", "320×240 YUY2 25fps", "640×480 MJPG 25fps",
                                "320×240 MJPG 25fps"}));

  const QList<TCaptureDevice> audio = TCaptureDevices::AudioDevices();
  ASSERT_FALSE(audio.isEmpty());
  EXPECT_EQ(audio.first().name, "Test Microphone");
  ASSERT_FALSE(audio.first().formats.isEmpty());
  EXPECT_EQ(audio.first().formats.first().Text(), "44100Hz S16LE 立体声");
  for (const TCaptureDevice &d : audio) // no camera among the sound inputs
    EXPECT_NE(d.name, "Test Camera");

  // Find by id as well as by name; an unknown one is null.
  EXPECT_EQ(TCaptureDevices::Find(TCaptureDevice::Video, video.first().id).name, "Test Camera");
  EXPECT_TRUE(TCaptureDevices::Find(TCaptureDevice::Video, "No Such Camera").IsNull());
}

TEST(CaptureDevicesTest, WithoutTheVariableOnlyRealDevicesAreListed) {
  qputenv("VIDORA_TEST_DEVICES", "0");
  const auto video = TCaptureDevices::VideoDevices();
  const auto audio = TCaptureDevices::AudioDevices();
  qputenv("VIDORA_TEST_DEVICES", "1");
  for (const auto &d : video + audio)
    EXPECT_FALSE(d.IsTestDevice()) << d.name.toStdString();
}

TEST(CaptureDevicesTest, FormatsFromCapsTable) {
  const struct {
    const char *caps;
    QStringList texts;
  } cases[] = {
      {"video/x-raw,format=YUY2,width=640,height=480,framerate=30/1", {"640×480 YUY2 30fps"}},
      // a list of formats and rates: one entry each
      {"video/x-raw,format={I420,NV12},width=320,height=240,framerate={15/1,30/1}",
       {"320×240 I420 15fps", "320×240 I420 30fps", "320×240 NV12 15fps", "320×240 NV12 30fps"}},
      // ranges: the common values inside them
      {"image/jpeg,width=[300,700],height=[200,500],framerate=[20/1,30/1]",
       {"320×240 MJPG 20fps", "320×240 MJPG 25fps", "320×240 MJPG 30fps", "352×288 MJPG 20fps",
        "352×288 MJPG 25fps", "352×288 MJPG 30fps", "640×360 MJPG 20fps", "640×360 MJPG 25fps",
        "640×360 MJPG 30fps", "640×480 MJPG 20fps", "640×480 MJPG 25fps", "640×480 MJPG 30fps"}},
      // a fractional NTSC rate kept as it is
      {"video/x-raw,format=UYVY,width=720,height=480,framerate=30000/1001",
       {"720×480 UYVY 29.97fps"}},
      // a range that holds no common value gives nothing
      {"video/x-raw,format=GRAY8,width=[10,20],height=[10,20],framerate=30/1", {}},
      // duplicates once
      {"video/x-raw,format=YUY2,width=320,height=240,framerate=25/1;"
       "video/x-raw,format=YUY2,width=320,height=240,framerate=25/1",
       {"320×240 YUY2 25fps"}},
      // audio: the common sample formats, rates and mono/stereo in range
      {"audio/x-raw,format={S16LE,F32LE,S8},layout=interleaved,rate=[16000,22050],channels=[1,6]",
       {"16000Hz S16LE 单声道", "16000Hz S16LE 立体声", "22050Hz S16LE 单声道",
        "22050Hz S16LE 立体声", "16000Hz F32LE 单声道", "16000Hz F32LE 立体声",
        "22050Hz F32LE 单声道", "22050Hz F32LE 立体声"}},
      {"audio/x-raw,format=S16LE,rate=48000,channels=6", {"48000Hz S16LE 6声道"}},
  };
  for (const auto &c : cases) {
    QStringList texts;
    for (const auto &f : TCaptureDevices::FormatsFromCaps(QString::fromUtf8(c.caps)))
      texts << f.Text();
    EXPECT_EQ(texts, c.texts) << c.caps;
  }
  // The caps of a format are fixed and pick exactly it.
  const auto f = TCaptureDevices::FormatsFromCaps(
      "video/x-raw,format={I420,NV12},width=[100,400],height=[100,300],framerate=[1/1,100/1]");
  ASSERT_FALSE(f.isEmpty());
  GstCaps *caps = gst_caps_from_string(f.first().caps.toUtf8().constData());
  ASSERT_NE(caps, nullptr);
  EXPECT_TRUE(gst_caps_is_fixed(caps)) << f.first().caps.toStdString();
  gst_caps_unref(caps);
}

TEST(CaptureDevicesTest, TestCameraDeliversEachOfferedFormat) {
  const TCaptureDevice cam = TestCamera();
  ASSERT_FALSE(cam.IsNull());
  for (const TCaptureFormat &f : cam.formats) {
    const TPulled p = PullOne(cam, f.caps);
    ASSERT_FALSE(p.caps.isEmpty()) << f.Text().toStdString();
    EXPECT_TRUE(p.caps.startsWith(f.mediaType)) << p.caps.toStdString();
    EXPECT_TRUE(p.caps.contains(QStringLiteral("width=(int)%1").arg(f.width)));
    if (f.mediaType == "image/jpeg") {
      EXPECT_TRUE(p.head.startsWith("\xFF\xD8")) << "a JPEG starts with SOI";
    }
  }
  const TCaptureDevice mic = TCaptureDevices::Find(TCaptureDevice::Audio, "Test Microphone");
  for (const TCaptureFormat &f : mic.formats) {
    const TPulled p = PullOne(mic, f.caps);
    EXPECT_TRUE(p.caps.contains(QStringLiteral("rate=(int)%1").arg(f.rate)))
        << p.caps.toStdString();
  }
}

TEST(CaptureDevicesTest, ControlsChangeTheLivePictureAndKeepTheirValue) {
  const TCaptureDevice cam = TestCamera();
  const QList<TDeviceControl> controls = TDeviceControls::List(cam);
  QStringList ids;
  for (const auto &c : controls)
    ids << c.id;
  for (const char *want : {"brightness", "contrast", "hue", "saturation"})
    EXPECT_TRUE(ids.contains(want)) << want;
  for (const auto &c : controls)
    EXPECT_LT(c.minimum, c.maximum);

  // Raw YUY2: bytes alternate Y,U,Y,V; top left of the bars is light grey.
  const QString caps = cam.formats.first().caps;
  const int before = quint8(PullOne(cam, caps).head.at(0));
  ASSERT_TRUE(TDeviceControls::Set(cam, "brightness", -100000)); // clamped to the minimum
  const int darker = quint8(PullOne(cam, caps).head.at(0));
  EXPECT_LT(darker, before - 40);
  // The value stays for later lists and later sources, also of a new enumeration.
  for (const auto &c : TDeviceControls::List(TestCamera()))
    if (c.id == "brightness") {
      EXPECT_EQ(c.value, c.minimum);
    }
  EXPECT_FALSE(TDeviceControls::Set(cam, "no-such-control", 1));
  ASSERT_TRUE(TDeviceControls::Set(cam, "brightness", 0));
  EXPECT_NEAR(quint8(PullOne(cam, caps).head.at(0)), before, 2);
}

} // namespace
