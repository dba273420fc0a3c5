// The picture converter against GStreamer's own convert-then-scale elements
// on the same decoded-like pictures: the pixels a user would see from the
// tools.
#include "TPictureConverter.h"

#include <QByteArray>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

namespace {

// A test picture in a layout, and what the usual elements make of it at a
// size: both from one pipeline, so they come from the same frame.
struct TPair {
  GstSample *raw = nullptr;
  GstSample *reference = nullptr;
  ~TPair() {
    for (GstSample *s : {raw, reference})
      if (s)
        gst_sample_unref(s);
  }
};

// caps: the picture's layout; source: videotestsrc's settings and what
// follows it up to the conversion.
bool MakePair(const QByteArray &caps, const QSize &out, TPair &pair,
              const QByteArray &source = "pattern=smpte ! video/x-raw,width=321,height=241") {
  const QByteArray desc =
      "videotestsrc num-buffers=4 " + source + " ! videoconvert ! " + caps +
      " ! tee name=t t. ! queue ! appsink name=raw t. ! queue ! videoconvert ! videoscale ! "
      "video/x-raw,format=BGRx,width=" +
      QByteArray::number(out.width()) + ",height=" + QByteArray::number(out.height()) +
      " ! appsink name=ref";
  GError *err = nullptr;
  GstElement *p = gst_parse_launch(desc.constData(), &err);
  if (!p) {
    ADD_FAILURE() << desc.constData() << ": " << (err ? err->message : "");
    g_clear_error(&err);
    return false;
  }
  gst_element_set_state(p, GST_STATE_PLAYING);
  GstElement *raw = gst_bin_get_by_name(GST_BIN(p), "raw");
  GstElement *ref = gst_bin_get_by_name(GST_BIN(p), "ref");
  pair.raw = gst_app_sink_try_pull_sample(GST_APP_SINK(raw), 10 * GST_SECOND);
  pair.reference = gst_app_sink_try_pull_sample(GST_APP_SINK(ref), 10 * GST_SECOND);
  gst_object_unref(raw);
  gst_object_unref(ref);
  gst_element_set_state(p, GST_STATE_NULL);
  gst_object_unref(p);
  return pair.raw && pair.reference;
}

QImage Convert(TPictureConverter &converter, GstSample *sample, const QSize &out) {
  GstVideoInfo info;
  GstVideoFrame frame;
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
      !gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ))
    return {};
  QImage image = converter.Convert(frame, out);
  gst_video_frame_unmap(&frame);
  return image;
}

// The largest difference of a colour channel between image and the BGRx
// reference sample.
int Worst(const QImage &image, GstSample *reference) {
  GstMapInfo map;
  GstBuffer *buffer = gst_sample_get_buffer(reference);
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
    return 256;
  const QImage theirs(map.data, image.width(), image.height(), QImage::Format_RGB32);
  int worst = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto *a = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    const auto *b = reinterpret_cast<const QRgb *>(theirs.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      worst = std::max({worst, qAbs(qRed(a[x]) - qRed(b[x])), qAbs(qGreen(a[x]) - qGreen(b[x])),
                        qAbs(qBlue(a[x]) - qBlue(b[x]))});
  }
  gst_buffer_unmap(buffer, &map);
  return worst;
}

class PictureConverterTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

// The colour bars' sharp edges, at an odd size (the last chroma column and
// line cover one pixel), shown at their own size, smaller and larger.
// 8-bit layouts come out bit for bit; deeper ones within a step (the tools
// dither them); the rest go through GStreamer's converter.
TEST_F(PictureConverterTest, SamePixelsAsTheConvertThenScaleElements) {
  struct TCase {
    const char *caps;
    bool direct;
    int tolerance;
  };
  const TCase cases[] = {
      {"video/x-raw,format=I420", true, 0},
      {"video/x-raw,format=I420,colorimetry=bt709", true, 0},
      {"video/x-raw,format=I420,colorimetry=jpeg", true, 0}, // full range
      {"video/x-raw,format=YV12", true, 0},
      {"video/x-raw,format=NV12", true, 0},
      {"video/x-raw,format=NV21", true, 0},
      {"video/x-raw,format=Y42B", true, 0},
      {"video/x-raw,format=Y444", true, 0},
      {"video/x-raw,format=I420_10LE", true, 1},
      {"video/x-raw,format=Y444_10LE,colorimetry=bt709", true, 1},
      {"video/x-raw,format=P010_10LE", false, 0}, // samples in the words' high bits
      {"video/x-raw,format=I420_12LE", true, 1},
      {"video/x-raw,format=YUY2", false, 0},
      {"video/x-raw,format=BGRA", false, 0},
  };
  const QSize sizes[] = {{321, 241}, {160, 90}, {500, 377}};
  for (const TCase &c : cases)
    for (const QSize &size : sizes) {
      SCOPED_TRACE(std::string(c.caps) + " at " + std::to_string(size.width()) + "x" +
                   std::to_string(size.height()));
      TPair pair;
      ASSERT_TRUE(MakePair(c.caps, size, pair));
      GstVideoInfo info;
      ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(pair.raw)));
      EXPECT_EQ(TPictureConverter::Direct(info), c.direct);
      TPictureConverter converter;
      const QImage ours = Convert(converter, pair.raw, size);
      ASSERT_EQ(ours.size(), size);
      EXPECT_EQ(ours.format(), QImage::Format_RGB32);
      EXPECT_LE(Worst(ours, pair.reference), c.tolerance);
    }
}

// Two fields in a picture (some pictures of a telecined stream): converted
// as such, at its own size.
TEST_F(PictureConverterTest, InterlacedPictureIsConverted) {
  TPair pair;
  ASSERT_TRUE(
      MakePair("video/x-raw,format=I420", {320, 240}, pair,
               "pattern=smpte ! video/x-raw,width=320,height=240,framerate=30/1 ! interlace"));
  TPictureConverter converter;
  const QImage ours = Convert(converter, pair.raw, {320, 240});
  ASSERT_EQ(ours.size(), QSize(320, 240));
  EXPECT_EQ(Worst(ours, pair.reference), 0);
}

// A picture the window still holds is never drawn over by the pictures after
// it, however many come.
TEST_F(PictureConverterTest, HeldPicturesStayAsTheyWere) {
  TPair bars, ball;
  ASSERT_TRUE(MakePair("video/x-raw,format=I420", {200, 150}, bars));
  ASSERT_TRUE(MakePair("video/x-raw,format=I420", {200, 150}, ball,
                       "pattern=ball ! video/x-raw,width=321,height=241"));
  TPictureConverter converter;
  const QImage held = Convert(converter, bars.raw, {200, 150});
  ASSERT_FALSE(held.isNull());
  const QImage asConverted = held.copy();
  QImage last;
  for (int i = 0; i < 10; ++i) {
    last = Convert(converter, ball.raw, {200, 150});
    ASSERT_FALSE(last.isNull());
  }
  EXPECT_TRUE(held == asConverted) << "a held picture was written over";
  EXPECT_FALSE(last == asConverted);
  EXPECT_EQ(Worst(last, ball.reference), 0);
}

} // namespace
