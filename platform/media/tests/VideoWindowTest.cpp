// The video window: letter-box geometry, painting, the hiding pointer and the
// events it forwards to its owner.
#include "PlatNames.h"
#include "TVideoWindow.h"
#include "TestSupport.h"

#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

TEST(VideoWindowTest, LetterBoxRectTable) {
  const struct {
    QSize frame;
    QRect area;
    QRect expected;
  } cases[] = {
      {{320, 240}, {0, 0, 640, 480}, {0, 0, 640, 480}},     // same aspect: fills
      {{320, 240}, {0, 0, 800, 480}, {80, 0, 640, 480}},    // wider area: bars left and right
      {{320, 240}, {0, 0, 640, 600}, {0, 60, 640, 480}},    // taller area: bars above and below
      {{1920, 1080}, {0, 0, 400, 400}, {0, 87, 400, 225}},  // 16:9 in a square
      {{100, 100}, {10, 20, 50, 30}, {20, 20, 30, 30}},     // offset area kept
      {{320, 240}, {0, 0, 0, 480}, {}},                     // no area
      {{0, 0}, {0, 0, 640, 480}, {}},                       // no picture
      {{4000, 10}, {0, 0, 100, 100}, {0, 49, 100, 1}},      // extreme: never empty
      {{720, 576}, {0, 0, 1280, 1024}, {0, 0, 1280, 1024}}, // 5:4 exactly
      {{640, 480}, {0, 0, 1279, 720}, {159, 0, 960, 720}},  // odd width, centred down
  };
  for (const auto &c : cases)
    EXPECT_EQ(TVideoWindow::LetterBoxRect(c.frame, c.area), c.expected)
        << c.frame.width() << "x" << c.frame.height();
}

TEST(VideoWindowTest, PaintsThePictureOnBlack) {
  TVideoWindow w;
  w.resize(400, 200);
  QImage frame(100, 100, QImage::Format_RGB32);
  frame.fill(Qt::white);
  w.SetFrame(frame);
  EXPECT_EQ(w.GrabFrame().size(), QSize(100, 100));
  const QImage shot = w.grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(200, 100)), QColor(Qt::white)) << "picture centred";
  EXPECT_EQ(QColor(shot.pixel(10, 100)), QColor(Qt::black)) << "bar at the left";
  EXPECT_EQ(QColor(shot.pixel(390, 100)), QColor(Qt::black)) << "bar at the right";
  w.ClearFrame();
  EXPECT_TRUE(w.GrabFrame().isNull());
  EXPECT_EQ(QColor(w.grab().toImage().pixel(200, 100)), QColor(Qt::black));
}

// A frame that already has the size the window shows it at (the graph
// fitted it) is painted pixel for pixel, centred between the bars.
TEST(VideoWindowTest, PaintsAFittedFramePixelForPixel) {
  TVideoWindow w;
  w.resize(400, 200);
  EXPECT_EQ(w.ShownSize(), QSize(400, 200));
  QImage frame(267, 200, QImage::Format_RGB32); // 4:3 fitted into 400x200
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x)
      frame.setPixel(x, y, (x + y) % 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
  w.SetFrame(frame);
  const QImage shot = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const int left = (400 - 267) / 2;
  int differing = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x)
      differing += shot.pixel(left + x, y) != frame.pixel(x, y);
  EXPECT_EQ(differing, 0) << "neither scaled nor smoothed";
  EXPECT_EQ(QColor(shot.pixel(left - 1, 100)), QColor(Qt::black));
  EXPECT_EQ(QColor(shot.pixel(left + 267, 100)), QColor(Qt::black));
}

TEST(VideoWindowTest, PointerHidesAfterInactivityAndReturnsOnMovement) {
  TVideoWindow w;
  EXPECT_EQ(w.AutoHideCursor(), 3000);
  w.resize(200, 200);
  w.show();
  w.SetAutoHideCursor(100);
  EXPECT_FALSE(w.CursorHidden());
  ASSERT_TRUE(testsupport::WaitFor([&] { return w.CursorHidden(); }, 2000));
  EXPECT_EQ(w.cursor().shape(), Qt::BlankCursor);
  // A motion event as the window system delivers it (QTest::mouseMove moves the
  // real pointer on X, whose event arrives later).
  QMouseEvent move(QEvent::MouseMove, QPointF(50, 50), w.mapToGlobal(QPointF(50, 50)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &move);
  EXPECT_FALSE(w.CursorHidden());
  EXPECT_NE(w.cursor().shape(), Qt::BlankCursor);
  w.SetAutoHideCursor(0);
  QTest::qWait(300);
  EXPECT_FALSE(w.CursorHidden()) << "0 never hides";
}

TEST(VideoWindowTest, ForwardsMouseWheelAndDrops) {
  TVideoWindow w;
  w.resize(200, 200);
  w.show();
  QSignalSpy pressed(&w, &TVideoWindow::MousePressed);
  QSignalSpy released(&w, &TVideoWindow::MouseReleased);
  QSignalSpy dbl(&w, &TVideoWindow::MouseDoubleClicked);
  QSignalSpy wheel(&w, &TVideoWindow::WheelTurned);
  QSignalSpy dropped(&w, &TVideoWindow::FilesDropped);

  QTest::mouseClick(&w, Qt::RightButton, {}, QPoint(20, 30));
  ASSERT_EQ(pressed.count(), 1);
  EXPECT_EQ(pressed.at(0).at(0).value<Qt::MouseButton>(), Qt::RightButton);
  EXPECT_EQ(pressed.at(0).at(1).toPoint(), w.mapToGlobal(QPoint(20, 30)));
  EXPECT_EQ(released.count(), 1);
  QTest::mouseDClick(&w, Qt::LeftButton, {}, QPoint(20, 30));
  EXPECT_EQ(dbl.count(), 1);

  QWheelEvent back(QPointF(10, 10), w.mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120),
                   Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&w, &back);
  ASSERT_EQ(wheel.count(), 1);
  EXPECT_EQ(wheel.at(0).at(0).toInt(), -120);

  // Drop order is kept; local files come as paths, the rest as URLs; names
  // longer than any fixed buffer arrive whole.
  const QString longName = "/tmp/" + QString(300, QChar(0x4E2D)) + ".avi";
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile("/tmp/b.avi"), QUrl::fromLocalFile(longName),
                QUrl("http://example.invalid/a.mp4"),
                QUrl::fromEncoded("file:///tmp/%CD%BC%C6%AC.avi")});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QCoreApplication::sendEvent(&w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QCoreApplication::sendEvent(&w, &drop);
  ASSERT_EQ(dropped.count(), 1);
  const QStringList names = dropped.at(0).at(0).toStringList();
  EXPECT_EQ(names.mid(0, 3), QStringList({"/tmp/b.avi", longName, "http://example.invalid/a.mp4"}));
  // A GBK name made on Windows keeps its bytes.
  ASSERT_EQ(names.size(), 4);
  EXPECT_EQ(plat::NameToBytes(names[3]), QByteArray("/tmp/\xCD\xBC\xC6\xAC.avi"));
}

} // namespace
