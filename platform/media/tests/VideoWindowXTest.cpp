// The video window on a real X display: what reaches the screen.
#include "TMediaGraph.h"
#include "TVideoWindow.h"
#include "TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(VideoWindowXTest, LetterBoxedPictureOnScreen) {
  TVideoWindow w;
  w.setWindowFlag(Qt::FramelessWindowHint);
  w.setGeometry(50, 50, 400, 200);
  QImage frame(160, 120, QImage::Format_RGB32);
  frame.fill(QColor(255, 0, 0));
  w.SetFrame(frame);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QImage shot;
  // The server shows the picture once the window has been painted.
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        shot = w.screen()->grabWindow(w.winId()).toImage();
        return shot.width() >= 400 && QColor(shot.pixel(200, 100)) == QColor(255, 0, 0);
      },
      5000));
  // 160x120 in 400x200: 267x200 centred, bars of 66 pixels on either side.
  EXPECT_EQ(QColor(shot.pixel(30, 100)), QColor(Qt::black));
  EXPECT_EQ(QColor(shot.pixel(370, 100)), QColor(Qt::black));
  EXPECT_EQ(QColor(shot.pixel(80, 100)), QColor(255, 0, 0));
  EXPECT_EQ(QColor(shot.pixel(320, 100)), QColor(255, 0, 0));
}

// The window shows what a real graph decodes, and goes black when it closes.
TEST(VideoWindowXTest, PlaysAGraphIntoTheWindow) {
  qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
  QTemporaryDir dir;
  const QString file = dir.filePath("v.mp4");
  ASSERT_TRUE(testsupport::MakeMediaFile(file, "mp4", 2, 320, 240));
  TMediaGraph g;
  TVideoWindow w;
  w.resize(640, 480);
  w.SetGraph(&g);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(g.RenderFile(file));
  ASSERT_TRUE(g.Play());
  ASSERT_TRUE(testsupport::WaitFor([&] { return g.CurrentPosition() > 5'000'000; }, 5000));
  EXPECT_EQ(w.GrabFrame().size(), QSize(320, 240));
  g.ClearGraph();
  EXPECT_TRUE(w.GrabFrame().isNull()) << "a closed medium leaves the window black";
}

} // namespace
