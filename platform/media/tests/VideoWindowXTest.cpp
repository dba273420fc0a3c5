// The video window on a real X display: what reaches the screen.
#include "MediaTestSupport.h"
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

// The window shows what a real graph decodes at the size it shows: the
// graph fits the picture to the window and follows it as it is resized while
// playing (frames keep coming, none empty), and the window goes black when
// the medium closes.
TEST(VideoWindowXTest, PlaysAGraphIntoTheWindow) {
  qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
  QTemporaryDir dir;
  const QString file = dir.filePath("v.mp4");
  ASSERT_TRUE(testsupport::MakeMediaFile(file, "mp4", 4, 320, 240));
  TMediaGraph g;
  TVideoWindow w;
  w.resize(640, 480);
  w.SetGraph(&g);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  int empty = 0;
  QObject::connect(&g, &TMediaGraph::FrameReady, [&](const QImage &f) { empty += f.isNull(); });
  ASSERT_TRUE(testsupport::RenderFile(g, file));
  ASSERT_TRUE(g.Play());
  ASSERT_TRUE(testsupport::WaitFor([&] { return g.CurrentPosition() > 5'000'000; }, 5000));
  EXPECT_EQ(w.GrabFrame().size(), QSize(640, 480)) << "fitted to the window by the graph";
  int vw = 0, vh = 0;
  ASSERT_TRUE(g.NativeVideoSize(vw, vh));
  EXPECT_EQ(QSize(vw, vh), QSize(320, 240)) << "the medium's own size";

  w.resize(400, 400);
  EXPECT_TRUE(testsupport::WaitFor([&] { return w.GrabFrame().size() == QSize(400, 300); }, 3000))
      << "renegotiated while playing";
  EXPECT_EQ(g.State(), TMediaGraph::gsPlaying);
  EXPECT_EQ(empty, 0) << "no black picture on the way";

  g.ClearGraph();
  EXPECT_TRUE(w.GrabFrame().isNull()) << "a closed medium leaves the window black";
  w.SetGraph(nullptr);
  EXPECT_TRUE(g.ShownSize().isEmpty()) << "a graph left alone goes back to its own size";
}

} // namespace
