// The live picture of the test camera through real GStreamer pipelines:
// frames in each kind of format, and the reasons of starts that fail.
#include "MediaTestSupport.h"
#include "TCameraFeed.h"
#include "TCaptureDevices.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using testsupport::WaitFor;

namespace {

TCaptureDevice Camera() {
  return TCaptureDevices::Find(TCaptureDevice::Video, "Test Camera");
}

TEST(CameraFeedTest, DeliversThePatternInEachFormat) {
  const TCaptureDevice camera = Camera();
  ASSERT_FALSE(camera.IsNull());
  TCameraFeed feed;
  QSignalSpy ready(&feed, &TCameraFeed::FrameReady);
  QSignalSpy failed(&feed, &TCameraFeed::Failed);
  ASSERT_TRUE(feed.Start(camera)) << feed.LastError().toStdString();
  ASSERT_TRUE(WaitFor([&] { return !ready.isEmpty(); }));
  QString why;
  const QImage first = feed.LatestFrame();
  EXPECT_EQ(first.size(), QSize(640, 480));
  EXPECT_TRUE(testsupport::HasColourBars(first, &why)) << why.toStdString();

  for (const TCaptureFormat &format : camera.formats) {
    ready.clear();
    ASSERT_TRUE(feed.Start(camera, format)) << format.caps.toStdString();
    EXPECT_EQ(feed.Format(), format);
    ASSERT_TRUE(WaitFor([&] { return !ready.isEmpty(); })) << format.caps.toStdString();
    const QImage frame = feed.LatestFrame();
    EXPECT_EQ(frame.size(), QSize(format.width, format.height)) << format.caps.toStdString();
    EXPECT_TRUE(testsupport::HasColourBars(frame, &why)) << why.toStdString();
  }
  // The newest frame is announced once until it is fetched.
  QTest::qWait(300);
  EXPECT_LE(ready.size(), 2);

  // At the size it is shown at, while it runs, and back.
  ASSERT_TRUE(feed.Start(camera));
  for (const auto &[shown, expected] :
       {std::pair{QSize(320, 320), QSize(320, 240)}, std::pair{QSize(), QSize(640, 480)}}) {
    feed.SetShownSize(shown);
    EXPECT_TRUE(
        WaitFor([&, expected = expected] { return feed.LatestFrame().size() == expected; }, 3000))
        << expected.width();
    EXPECT_TRUE(testsupport::HasColourBars(feed.LatestFrame(), &why)) << why.toStdString();
  }
  // Stretched over a shown size of another aspect, while photos still get
  // the device's whole frame.
  feed.SetShownSize(QSize(200, 100), TCameraFeed::TFit::Stretch);
  EXPECT_TRUE(WaitFor([&] { return feed.LatestFrame().size() == QSize(200, 100); }, 3000));
  const QImage photo = feed.FullFrame();
  EXPECT_EQ(photo.size(), QSize(640, 480));
  EXPECT_EQ(photo.format(), QImage::Format_RGB888);
  EXPECT_TRUE(testsupport::HasColourBars(photo, &why)) << why.toStdString();
  feed.Stop();
  EXPECT_FALSE(feed.Running());
  EXPECT_TRUE(feed.LatestFrame().isNull());
  EXPECT_TRUE(feed.FullFrame().isNull());
  EXPECT_TRUE(failed.isEmpty());
}

TEST(CameraFeedTest, StartsThatFailSayWhy) {
  TCameraFeed feed;
  EXPECT_FALSE(feed.Start(TCaptureDevice()));
  EXPECT_EQ(feed.LastError(), "设备不存在");

  TCaptureFormat odd;
  odd.mediaType = "video/x-raw";
  odd.caps = "video/x-raw,format=YUY2,width=123,height=45,framerate=25/1";
  EXPECT_FALSE(feed.Start(Camera(), odd));
  EXPECT_EQ(feed.LastError(), "设备不支持所选的格式");
  EXPECT_FALSE(feed.Running());

  // A sound input has no picture to give.
  const TCaptureDevice microphone = TCaptureDevices::Find(TCaptureDevice::Audio, "Test Microphone");
  ASSERT_FALSE(microphone.IsNull());
  EXPECT_FALSE(feed.Start(microphone));
  EXPECT_FALSE(feed.LastError().isEmpty());
}

} // namespace
