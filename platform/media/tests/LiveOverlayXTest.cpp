// The live picture drawn by the graph itself into a window over the video
// widget, on a real X display: what reaches the screen, where, and what
// still reaches the window thread.
#include "GstRuntime.h"
#include "MediaTestSupport.h"
#include "TCaptureGraph.h"
#include "TLiveOverlay.h"
#include "TVideoWindow.h"
#include "TestSupport.h"

#include <QBoxLayout>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <gst/gst.h>
#include <gtest/gtest.h>

using testsupport::HasColourBars;
using testsupport::WaitFor;

namespace {

TCaptureConfig Preview() {
  TCaptureConfig c;
  c.video = TCaptureDevices::Find(TCaptureDevice::Video, "Test Camera");
  for (const auto &f : c.video.formats)
    if (f.Text() == QLatin1String("640×480 YUY2 25fps"))
      c.videoCaps = f.caps;
  return c;
}

// What the screen shows of widget, whatever window draws it (read from
// its top-level window with what its child windows show; a window
// manager's placement is not known at once).
QImage OnScreen(const QWidget &widget) {
  const QWidget *top = widget.window();
  const QPoint at = widget.mapTo(top, QPoint(0, 0));
  return widget.screen()
      ->grabWindow(top->winId(), at.x(), at.y(), widget.width(), widget.height())
      .toImage();
}

// The picture as it sits in the middle of the widget (letter-boxed).
QImage Picture(const QImage &shown, const QSize &frame) {
  const QRect r = TVideoWindow::LetterBoxRect(frame, shown.rect());
  return shown.copy(r.adjusted(2, 2, -2, -2));
}

struct TLive {
  QWidget top;
  TVideoWindow *video = new TVideoWindow;
  TLiveOverlay *overlay = new TLiveOverlay(*video);
  TCaptureGraph graph;
  int announced = 0;

  TLive() {
    // Not at the window's corner, so the overlay's place within it counts.
    auto *box = new QVBoxLayout(&top);
    box->setContentsMargins(30, 20, 10, 10);
    box->addWidget(video);
    top.setWindowFlag(Qt::FramelessWindowHint);
    top.setGeometry(40, 40, 440, 330);
    QObject::connect(video, &TVideoWindow::ShownSizeChanged, &graph, &TLiveGraph::SetShownSize);
    QObject::connect(overlay, &TLiveOverlay::Exposed, &graph, &TLiveGraph::OverlayExposed);
    QObject::connect(&graph, &TCaptureGraph::FrameReady, video, [this](const QImage &f) {
      ++announced;
      video->SetFrame(f);
      overlay->SetShown(!f.isNull());
    });
  }
};

TEST(LiveOverlayXTest, TheGraphDrawsTheLivePictureOverTheWidget) {
  TLive live;
  live.top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&live.top));
  ASSERT_NE(live.overlay->WindowId(), 0u);
  live.graph.SetShownSize(live.video->ShownSize());
  live.graph.SetOverlayWindow(live.overlay->WindowId());
  ASSERT_TRUE(live.graph.Start(Preview())) << live.graph.LastError().toStdString();
  EXPECT_TRUE(live.graph.DrawsOverlay());
  // Fitted to the widget (400×300) by the graph, drawn in its middle.
  const QSize fitted = live.video->size();
  QString why;
  EXPECT_TRUE(
      WaitFor([&] { return HasColourBars(Picture(OnScreen(*live.video), fitted), &why); }, 5000))
      << why.toStdString();
  // The window thread is told of the picture, not handed every frame.
  const quint64 from = live.graph.FramesCaptured();
  ASSERT_TRUE(WaitFor([&] { return live.graph.FramesCaptured() >= from + 25; }, 5000));
  EXPECT_GE(live.announced, 1);
  EXPECT_LE(live.announced, 2);
  // A snapshot is the frame drawn last, at the size it is shown.
  const QImage frame = live.graph.CurrentFrame();
  EXPECT_EQ(frame.size(), fitted);
  EXPECT_TRUE(HasColourBars(frame, &why)) << why.toStdString();

  // Resized, the picture follows at its new size.
  live.top.resize(640, 430);
  const QSize larger(600, 400);
  ASSERT_TRUE(WaitFor([&] { return live.video->size() == larger; }, 3000));
  EXPECT_TRUE(WaitFor(
      [&] {
        return live.graph.CurrentFrame().size() == QSize(533, 400) &&
               HasColourBars(Picture(OnScreen(*live.video), QSize(533, 400)), &why);
      },
      5000))
      << why.toStdString();

  // Into a window of its own (as full screen has it) and back: the overlay
  // goes along.
  QWidget other;
  other.setWindowFlag(Qt::FramelessWindowHint);
  other.setGeometry(600, 500, 320, 240);
  auto *box = new QVBoxLayout(&other);
  box->setContentsMargins(0, 0, 0, 0);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  box->addWidget(live.video);
  live.video->show();
  EXPECT_TRUE(WaitFor(
      [&] {
        return live.video->window() == &other &&
               HasColourBars(Picture(OnScreen(*live.video), QSize(320, 240)), &why);
      },
      5000))
      << why.toStdString();
  live.top.layout()->addWidget(live.video);
  live.video->show();
  EXPECT_TRUE(WaitFor(
      [&] {
        return live.video->window() == &live.top &&
               HasColourBars(Picture(OnScreen(*live.video), QSize(533, 400)), &why);
      },
      5000))
      << why.toStdString();

  // The window re-created with other flags (the minimal interface drops
  // its frame): the overlay keeps its window and the picture stays.
  live.top.setWindowFlag(Qt::FramelessWindowHint, false);
  live.top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&live.top));
  EXPECT_TRUE(WaitFor(
      [&] { return HasColourBars(Picture(OnScreen(*live.video), QSize(533, 400)), &why); }, 5000))
      << why.toStdString();

  // Stopped: the widget's own black is shown again.
  EXPECT_TRUE(live.graph.Stop());
  live.video->ClearFrame();
  live.overlay->SetShown(false);
  EXPECT_TRUE(WaitFor(
      [&] {
        const QImage shown = OnScreen(*live.video);
        return QColor(shown.pixel(shown.width() / 2, shown.height() / 3)) == QColor(Qt::black);
      },
      5000));
}

// The pointer goes through the overlay to the widget: a real click of the
// X server's (xdotool), not an event made up inside the program.
TEST(LiveOverlayXTest, ClicksOnThePictureReachTheWidget) {
  const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
  if (xdotool.isEmpty())
    GTEST_SKIP() << "no xdotool";
  TLive live;
  live.top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&live.top));
  live.graph.SetShownSize(live.video->ShownSize());
  live.graph.SetOverlayWindow(live.overlay->WindowId());
  ASSERT_TRUE(live.graph.Start(Preview())) << live.graph.LastError().toStdString();
  ASSERT_TRUE(WaitFor([&] { return live.overlay->Shown(); }, 5000));
  QSignalSpy pressed(live.video, &TVideoWindow::MousePressed);
  const QPoint middle = live.video->mapToGlobal(live.video->rect().center());
  QProcess::execute(xdotool,
                    {QStringLiteral("mousemove"), QString::number(middle.x()),
                     QString::number(middle.y()), QStringLiteral("click"), QStringLiteral("3")});
  EXPECT_TRUE(WaitFor([&] { return !pressed.isEmpty(); }, 5000));
  if (!pressed.isEmpty()) {
    EXPECT_EQ(pressed.first().at(0).value<Qt::MouseButton>(), Qt::RightButton);
  }
  EXPECT_TRUE(live.graph.Stop());
}

// Where the X sink is missing the preview still shows: every frame comes to
// the window thread as without an overlay window. (Last: the sink stays
// gone for this process.)
TEST(LiveOverlayXTest, WithoutTheXSinkFramesComeToTheWindow) {
  TLive live;
  live.top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&live.top));
  EnsureGstInit();
  GstRegistry *registry = gst_registry_get();
  GstPluginFeature *xsink =
      gst_registry_find_feature(registry, "ximagesink", GST_TYPE_ELEMENT_FACTORY);
  ASSERT_NE(xsink, nullptr);
  gst_registry_remove_feature(registry, xsink);
  gst_object_unref(xsink);
  live.graph.SetShownSize(live.video->ShownSize());
  live.graph.SetOverlayWindow(live.overlay->WindowId());
  ASSERT_TRUE(live.graph.Start(Preview())) << live.graph.LastError().toStdString();
  EXPECT_FALSE(live.graph.DrawsOverlay());
  EXPECT_TRUE(WaitFor([&] { return live.announced >= 10; }, 5000));
  QString why;
  EXPECT_TRUE(HasColourBars(live.graph.CurrentFrame(), &why)) << why.toStdString();
  EXPECT_TRUE(live.graph.Stop());
}

} // namespace
