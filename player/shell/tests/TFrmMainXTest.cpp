// The main window on the real X display: the picture of a playing file
// reaches the screen inside the video area.
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUuid>
#include <gtest/gtest.h>
#include <set>
#include <sys/mman.h>

#include "PlayListFile.h"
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

// The main window in a program folder of its own, on the X display.
class PlayerOnX : public ::testing::Test {
protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb")
      GTEST_SKIP() << "needs the X display";
    qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
    qputenv("PULSE_SERVER", "unix:/nonexistent/kxplayer-no-server");
    o.AppFolder = dir.path() + "/";
    o.InstanceName = "kxx-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  }
  void TearDown() override {
    if (o.InstanceName.isEmpty())
      return; // skipped
    const TMapFile names(o.InstanceName);
    shm_unlink(names.BlockName().toUtf8().constData());
    QFile::remove(names.LockPath());
  }

  QTemporaryDir dir;
  TStartOptions o;
};

TEST_F(PlayerOnX, ThePictureIsOnTheScreen) {
  const QString file = dir.filePath("file.avi");
  ASSERT_TRUE(testsupport::MakeMediaFile(file, "avi", 6, 320, 240));
  {
    TFrmMain w(o);
    // Other tests' windows share the display: stay above them.
    w.setWindowFlag(Qt::WindowStaysOnTopHint);
    w.show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return w.isVisible(); }, 5000));
    w.AddFileToList(file, TPlayList::AddAndPlay);
    EXPECT_EQ(w.windowTitle(), "Vidora---file.avi");
    EXPECT_TRUE(testsupport::WaitFor(
        [&] { return w.findChild<QLabel *>("lblInfoInfo")->text() == "播放"; }, 5000));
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
}

// 100,000 entries in the real window: it is on the screen while they load,
// the open panel fills as they arrive, the last one can be scrolled to, and
// closing writes them all back.
TEST_F(PlayerOnX, HundredThousandEntriesInTheRealWindow) {
  const QString list = dir.filePath("DefaultPlayList.xml");
  QList<TPlayEntry> entries;
  for (int i = 0; i < 100000; ++i)
    entries.append(
        {QStringLiteral("第%1集 & 花絮.avi").arg(i, 6, 10, QChar('0')),
         QStringLiteral("/视频/剧%1/第%2集 & 花絮.avi").arg(i / 1000).arg(i, 6, 10, QChar('0')),
         i % 2 ? "00:42:17" : "00:00:00"});
  ASSERT_TRUE(SavePlayList(list, entries));
  ASSERT_TRUE(
      testsupport::WriteFile(dir.filePath("System.ini"), "[PlayList]\r\nLoadAvailList=0\r\n"));
  {
    TFrmMain w(o);
    w.setWindowFlag(Qt::WindowStaysOnTopHint);
    w.show();
    EXPECT_TRUE(w.PlayListLoading()) << "the window shows before the list is in";
    if (!w.PlayListOpen())
      w.Action("actPlayPL")->trigger();
    auto *lv = w.findChild<QTreeView *>("lvPL");
    ASSERT_NE(lv, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The panel's rows as the load goes on: seen growing, not only whole.
    std::set<int> seen;
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
          seen.insert(lv->model()->rowCount());
          return !w.PlayListLoading();
        },
        60000));
    EXPECT_EQ(w.PlayList().Count(), 100000);
    seen.erase(0);
    seen.erase(100000);
    EXPECT_FALSE(seen.empty()) << "entries reached the panel before the load ended";

    lv->scrollToBottom();
    QCoreApplication::processEvents();
    const QModelIndex last = lv->indexAt(QPoint(4, lv->viewport()->height() - 4));
    EXPECT_EQ(last.row(), 99999);
    EXPECT_EQ(lv->model()->index(99999, TPlayList::ColName).data().toString(), entries.last().Name);
    EXPECT_LE(lv->columnViewportPosition(TPlayList::ColDuration) +
                  lv->columnWidth(TPlayList::ColDuration),
              lv->viewport()->width())
        << "the time column is whole beside the scroll bar";
    w.close();
  }
  QList<TPlayEntry> back;
  ASSERT_TRUE(LoadPlayList(list, false, back));
  EXPECT_TRUE(back == entries) << back.size();
}

} // namespace
