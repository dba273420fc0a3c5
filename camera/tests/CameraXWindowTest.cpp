// The selection frame and the screen photo on a real X display (Xvfb with a
// window manager): a known pattern under the frame is in the photo, the
// frame's blue is not; the frame never takes the focus and moves and sizes
// by real pointer drags.
#include "CameraTestSupport.h"
#include "TFrmDigitalGraph.h"
#include "TManualSequenceTimer.h"
#include "TSelectionFrame.h"
#include "TestSupport.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace cameratest;
using testsupport::WaitFor;

namespace {

// A window painted magenta with a green square in its middle; it counts the
// presses it gets.
class PatternWindow : public QWidget {
public:
  PatternWindow() { setWindowTitle("pattern"); }
  int presses = 0;

protected:
  void mousePressEvent(QMouseEvent *) override { ++presses; }
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(255, 0, 255));
    p.fillRect(QRect(rect().center() - QPoint(40, 40), QSize(80, 80)), QColor(0, 255, 0));
  }
};

QString RunTool(const QString &program, const QStringList &args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(10000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

void Xdotool(const QStringList &args) {
  RunTool("xdotool", args);
  QTest::qWait(100);
}

// A 200×200 photo of the pattern window's inside (its green square in the
// middle) holds none of the frame's blue.
void ExpectPatternPhoto(const QImage &photo) {
  ASSERT_EQ(photo.size(), QSize(200, 200));
  EXPECT_EQ(photo.pixel(5, 5) & 0xffffff, qRgb(255, 0, 255) & 0xffffff);
  EXPECT_EQ(photo.pixel(100, 100) & 0xffffff, qRgb(0, 255, 0) & 0xffffff);
  int blue = 0;
  for (int y = 0; y < photo.height(); y += 2)
    for (int x = 0; x < photo.width(); x += 2)
      blue += IsBlue(photo.pixel(x, y));
  EXPECT_EQ(blue, 0);
}

struct CameraXWindowTest : ::testing::Test {
  QTemporaryDir dir;
  std::unique_ptr<TFrmDigitalGraph> window;
  PatternWindow pattern;

  QString photos() const { return dir.path() + "/DCSave/"; }

  void SetUp() override {
    window = std::make_unique<TFrmDigitalGraph>(dir.path() + u'/');
    window->move(20, 20);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(Activate());
  }
  // Other programs on the shared display may take the focus meanwhile: ask
  // for it until the camera window has it.
  bool Activate() {
    return WaitFor(
        [&] {
          if (QApplication::activeWindow() == window.get())
            return true;
          Xdotool({"windowactivate", QString::number(window->winId())});
          return false;
        },
        10000);
  }
  void TearDown() override {
    StopAnswering();
    window.reset();
  }
  // Another test's window on the shared display may take the focus between
  // the activation and the key: then the key is sent again.
  bool TakePhoto() {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!Activate())
        return false;
      Xdotool({"key", "--clearmodifiers", "ctrl+c"});
      if (WaitFor([&] { return !window->LastSavedFile().isEmpty(); }, 3000))
        return true;
    }
    return false;
  }
  void ShowPattern() {
    pattern.setGeometry(860, 120, 300, 300);
    pattern.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pattern));
  }
  TSelectionFrame *ShowFrame() {
    window->rgSelAreaItems->button(1)->click();
    TSelectionFrame *frame = window->SelectionFrame();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
    return frame;
  }
};

TEST_F(CameraXWindowTest, PhotoOfTheRectangleShowsWhatLiesBelowTheFrame) {
  ShowPattern();
  TSelectionFrame *frame = ShowFrame();
  // The frame takes no focus, so Ctrl+C stays with the camera window.
  QTest::qWait(200);
  EXPECT_NE(QApplication::activeWindow(), frame);
  EXPECT_NE(RunTool("xdotool", {"getactivewindow"}).trimmed(), QString::number(frame->winId()));
  // Over the pattern window's middle, wholly inside it.
  const QRect area(pattern.geometry().center() - QPoint(100, 100), QSize(200, 200));
  frame->setGeometry(area);
  ASSERT_TRUE(WaitFor([&] { return frame->geometry() == area; }));
  QTest::qWait(200);

  ASSERT_TRUE(TakePhoto());
  ExpectPatternPhoto(QImage(window->LastSavedFile()));
  // The frame is back where it was.
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->geometry(), area);

  // A burst of three: each copy waits for the frame to be out of the way,
  // and the next photo's interval starts when the copy is taken.
  auto owned = std::make_unique<TManualSequenceTimer>();
  TManualSequenceTimer *timer = owned.get();
  window->Sequence()->SetTimer(std::move(owned));
  window->cmbBurst->setCurrentIndex(window->cmbBurst->findData(3));
  window->btnCapture->click();
  for (int shot = 0; shot < 3; ++shot) {
    EXPECT_TRUE(window->CopyPending()) << shot;
    EXPECT_FALSE(timer->Pending()) << shot;
    ASSERT_TRUE(WaitFor([&] { return !window->CopyPending(); })) << shot;
    EXPECT_TRUE(frame->isVisible()) << shot;
    timer->Fire();
  }
  EXPECT_FALSE(window->Sequence()->Busy());
  const QStringList burst = QDir(photos()).entryList({"*.bmp"}, QDir::Files, QDir::Name);
  ASSERT_EQ(burst.size(), 4);
  for (const QString &name : burst) {
    const QImage p(photos() + name);
    EXPECT_EQ(p.pixel(100, 100) & 0xffffff, qRgb(0, 255, 0) & 0xffffff) << name.toStdString();
    EXPECT_FALSE(IsBlue(p.pixel(2, 100))) << name.toStdString();
  }
}

TEST_F(CameraXWindowTest, FrameIsTranslucentOrShapedToItsBand) {
  TSelectionFrame *frame = ShowFrame();
  const QString wid = QString::number(frame->winId());
  const QString opacity = RunTool("xprop", {"-id", wid, "_NET_WM_WINDOW_OPACITY"});
  if (TSelectionFrame::CompositorRunning()) {
    EXPECT_FALSE(frame->Shaped());
    EXPECT_TRUE(opacity.contains(QString::number(quint32(127.0 / 255.0 * 0xffffffffu))))
        << opacity.toStdString();
  } else {
    // No compositing manager (as under Xvfb): the inside is a hole, so what
    // lies below stays visible, and the band is solid blue.
    EXPECT_TRUE(frame->Shaped());
    EXPECT_FALSE(frame->mask().isEmpty());
    EXPECT_FALSE(frame->mask().contains(frame->rect().center()));
    EXPECT_TRUE(frame->mask().contains(QPoint(3, 3)));
    QTest::qWait(200);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
    const QRect g = frame->geometry();
    EXPECT_TRUE(IsBlue(screen.pixel(g.left() + 3, g.center().y())));
    EXPECT_FALSE(IsBlue(screen.pixel(g.center())));
  }
}

TEST_F(CameraXWindowTest, FrameMovesAndSizesByPointerDrags) {
  TSelectionFrame *frame = ShowFrame();
  frame->setGeometry(QRect(300, 300, 240, 300));
  ASSERT_TRUE(WaitFor([&] { return frame->geometry().topLeft() == QPoint(300, 300); }));
  QTest::qWait(200);
  // The band's moving strip, 13 pixels in from the left in the middle.
  Xdotool({"mousemove", "313", "450"});
  Xdotool({"mousedown", "1"});
  Xdotool({"mousemove", "340", "470"});
  Xdotool({"mousemove", "363", "490"});
  Xdotool({"mouseup", "1"});
  EXPECT_TRUE(WaitFor([&] { return frame->geometry().topLeft() == QPoint(350, 340); }, 3000))
      << frame->geometry().x() << "," << frame->geometry().y();
  EXPECT_EQ(frame->size(), QSize(240, 300));

  // The right edge sizes it.
  const QRect g = frame->geometry();
  Xdotool({"mousemove", QString::number(g.right() - 2), QString::number(g.center().y())});
  Xdotool({"mousedown", "1"});
  Xdotool({"mousemove", QString::number(g.right() + 20), QString::number(g.center().y())});
  Xdotool({"mousemove", QString::number(g.right() + 38), QString::number(g.center().y())});
  Xdotool({"mouseup", "1"});
  EXPECT_TRUE(WaitFor([&] { return frame->width() == 280; }, 3000)) << frame->width();
  EXPECT_EQ(frame->geometry().left(), 350);

  // With Ctrl held the drag does nothing.
  const QRect before = frame->geometry();
  Xdotool({"mousemove", "363", "490"});
  Xdotool({"keydown", "ctrl"});
  Xdotool({"mousedown", "1"});
  Xdotool({"mousemove", "420", "520"});
  Xdotool({"mouseup", "1"});
  Xdotool({"keyup", "ctrl"});
  QTest::qWait(300);
  EXPECT_EQ(frame->geometry(), before);
}

// Without a compositing manager the frame's inside is a hole in its shape;
// an input-only window over it takes the pointer without showing anywhere.
TEST_F(CameraXWindowTest, ShapedFrameMovesFromItsMiddleAndStaysOutOfThePhoto) {
  if (TSelectionFrame::CompositorRunning())
    GTEST_SKIP() << "a compositing manager runs: the frame is translucent, not shaped";
  ShowPattern();
  TSelectionFrame *frame = ShowFrame();
  const QRect area(pattern.geometry().center() - QPoint(100, 100), QSize(200, 200));
  frame->setGeometry(area);
  ASSERT_TRUE(WaitFor([&] { return frame->geometry() == area; }));
  ASSERT_TRUE(WaitFor([&] { return frame->HoleGripWindow() != 0; }));
  const QString grip = QString::number(frame->HoleGripWindow());
  // It can never be in a screen copy: it has no pixels.
  EXPECT_TRUE(RunTool("xwininfo", {"-id", grip}).contains("Class: InputOnly"));
  QTest::qWait(200);

  const QPoint middle = area.center();
  Xdotool({"mousemove", QString::number(middle.x()), QString::number(middle.y())});
  Xdotool({"mousedown", "1"});
  Xdotool({"mousemove", QString::number(middle.x() + 15), QString::number(middle.y() + 10)});
  Xdotool({"mousemove", QString::number(middle.x() + 30), QString::number(middle.y() + 20)});
  Xdotool({"mouseup", "1"});
  const QRect moved = area.translated(30, 20);
  ASSERT_TRUE(WaitFor([&] { return frame->geometry() == moved; }, 3000))
      << frame->geometry().x() << "," << frame->geometry().y();
  // The press was the frame's, not the window's below.
  EXPECT_EQ(pattern.presses, 0);

  // The inside still shows what lies below; the band is blue.
  QTest::qWait(200);
  const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
      QImage::Format_RGB32);
  EXPECT_FALSE(IsBlue(screen.pixel(moved.center())));
  EXPECT_FALSE(IsBlue(screen.pixel(moved.left() + 20, moved.top() + 20)));
  EXPECT_TRUE(IsBlue(screen.pixel(moved.left() + 3, moved.center().y())));

  // The photo holds the pattern below, none of the frame's blue.
  ASSERT_TRUE(TakePhoto());
  ExpectPatternPhoto(QImage(window->LastSavedFile()));
  EXPECT_EQ(frame->geometry(), moved);

  // Hidden with the frame: the desktop below takes its presses again.
  window->rgSelAreaItems->button(0)->click();
  ASSERT_FALSE(frame->isVisible());
  EXPECT_TRUE(WaitFor(
      [&] {
        return RunTool("xwininfo", {"-id", grip}).contains("IsUnMapped");
      },
      3000));
  Xdotool({"mousemove", QString::number(moved.center().x()), QString::number(moved.center().y())});
  Xdotool({"click", "1"});
  EXPECT_TRUE(WaitFor([&] { return pattern.presses == 1; }, 3000)) << pattern.presses;
}

} // namespace
