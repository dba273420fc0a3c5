// The main window on the real X display: the picture of a playing file
// reaches the screen inside the video area.
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "TFrmMain.h"
#include "TMapFile.h"
#include "TVideoWindow.h"
#include "TestSupport.h"

namespace {

// The test pattern: a white ball on black. Counts (sampled) white and black
// pixels of an image.
void CountPixels(const QImage &image, int &white, int &black) {
  white = black = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) {
      const int g = qGray(image.pixel(x, y));
      white += g > 200;
      black += g < 30;
    }
}

TEST(PlayerOnX, ThePictureIsOnTheScreen) {
  if (QGuiApplication::platformName() != "xcb")
    GTEST_SKIP() << "needs the X display";
  qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
  qputenv("PULSE_SERVER", "unix:/nonexistent/kxplayer-no-server");
  QTemporaryDir dir;
  const QString file = dir.filePath("file.avi");
  ASSERT_TRUE(testsupport::MakeMediaFile(file, "avi", 6, 320, 240));
  TStartOptions o;
  o.AppFolder = dir.path() + "/";
  o.InstanceName = "kxx-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  {
    TFrmMain w(o);
    // Other tests' windows share the display: stay above them.
    w.setWindowFlag(Qt::WindowStaysOnTopHint);
    w.show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return w.isVisible(); }, 5000));
    w.AddFileToList(file, TPlayList::AddAndPlay);
    EXPECT_EQ(w.windowTitle(), "Vidora---file.avi");
    EXPECT_EQ(w.findChild<QLabel *>("lblInfoInfo")->text(), "播放");
    auto *video = w.findChild<TVideoWindow *>("VideoWindow");
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !video->GrabFrame().isNull(); }, 5000));
    // What the display shows at the video area, not what the widget holds.
    int white = 0, black = 0, samples = 1;
    testsupport::WaitFor(
        [&] {
          w.raise();
          const QPoint at = video->mapToGlobal(QPoint(0, 0));
          const QImage shot = video->screen()
                                  ->grabWindow(0, at.x(), at.y(), video->width(), video->height())
                                  .toImage();
          samples = std::max(1, (shot.width() / 2) * (shot.height() / 2));
          CountPixels(shot, white, black);
          return white > 20 && black > samples / 2;
        },
        5000);
    EXPECT_GT(white, 20) << "the ball of the test picture is on the screen";
    EXPECT_GT(black, samples / 2) << "on the black of the picture and its letter-box";
    w.close();
  }
  const TMapFile names(o.InstanceName);
  shm_unlink(names.BlockName().toUtf8().constData());
  QFile::remove(names.LockPath());
}

} // namespace
