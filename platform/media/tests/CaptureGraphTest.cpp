// The live graph on the test devices: the picture reaches the window thread,
// recordings are AVI files other programs read with the right length, and
// every way out of a recording completes the file.
#include "AviRepair.h"
#include "MediaTestSupport.h"
#include "TCaptureGraph.h"
#include "TMediaGraph.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using testsupport::RenderFile;
using testsupport::WaitFor;

namespace {

TCaptureFormat CameraFormat(const QString &text) {
  for (const auto &f : TCaptureDevices::Find(TCaptureDevice::Video, "Test Camera").formats)
    if (f.Text() == text)
      return f;
  return {};
}

TCaptureConfig Config(const QString &format, const QString &file = {}) {
  TCaptureConfig c;
  c.video = TCaptureDevices::Find(TCaptureDevice::Video, "Test Camera");
  c.audio = TCaptureDevices::Find(TCaptureDevice::Audio, "Test Microphone");
  c.videoCaps = CameraFormat(format).caps;
  c.recordFile = file;
  return c;
}

// Runs the event loop for ms.
void RunFor(int ms) {
  QElapsedTimer t;
  t.start();
  WaitFor([&] { return t.elapsed() >= ms; }, ms + 1000);
}

TEST(CaptureGraphTest, PreviewFramesReachTheWindowThread) {
  TCaptureGraph g;
  QList<QImage> frames;
  bool offThread = false;
  QObject::connect(&g, &TCaptureGraph::FrameReady, [&](const QImage &f) {
    offThread |= QThread::currentThread() != g.thread();
    frames << f;
  });
  ASSERT_TRUE(g.Start(Config("320×240 MJPG 25fps"))) << g.LastError().toStdString();
  EXPECT_TRUE(g.Running());
  EXPECT_FALSE(g.Recording());
  ASSERT_TRUE(WaitFor([&] { return frames.size() >= 5; }, 5000));
  EXPECT_FALSE(offThread);
  const QImage f = frames.last();
  EXPECT_EQ(f.size(), QSize(320, 240));
  // The test pattern's first bar is white, its second yellow.
  const QColor white = f.pixelColor(10, 10), yellow = f.pixelColor(60, 10);
  EXPECT_GT(white.red(), 200);
  EXPECT_GT(white.blue(), 200);
  EXPECT_GT(yellow.red(), 150);
  EXPECT_LT(yellow.blue(), 60);
  EXPECT_GT(g.Position(), 0);
  // At the size the preview is shown at, while it runs.
  g.SetShownSize(QSize(160, 160));
  EXPECT_TRUE(WaitFor([&] { return frames.last().size() == QSize(160, 120); }, 3000));
  EXPECT_TRUE(g.Stop()); // no file: down at once
  EXPECT_FALSE(g.Running());
  EXPECT_TRUE(g.CurrentFrame().isNull());
}

// Raw and MJPEG are stored as the device delivers them, with the sound.
TEST(CaptureGraphTest, RecordingsAreCompleteAviFilesOfTheRightLength) {
  QTemporaryDir dir;
  const struct {
    const char *format;
    const char *codec;
  } cases[] = {{"640×480 YUY2 25fps", "rawvideo"}, {"320×240 MJPG 25fps", "mjpeg"}};
  for (const auto &c : cases) {
    const QString file = dir.filePath(QString::fromUtf8(c.codec) + ".avi");
    TCaptureGraph g;
    QSignalSpy finished(&g, &TCaptureGraph::Finished);
    int framesAfterStop = 0;
    bool stopped = false;
    QObject::connect(&g, &TCaptureGraph::FrameReady, [&] { framesAfterStop += stopped; });
    ASSERT_TRUE(g.Start(Config(c.format, file))) << g.LastError().toStdString();
    EXPECT_TRUE(g.Recording());
    QElapsedTimer t;
    t.start();
    RunFor(2500);
    // A frame announced while the window thread is busy is still on its way
    // when the stop comes.
    QThread::msleep(200);
    EXPECT_FALSE(g.Stop()); // finishing on the side
    stopped = true;
    const double seconds = t.elapsed() / 1000.0;
    EXPECT_TRUE(g.Finishing());
    EXPECT_FALSE(g.Recording());
    ASSERT_TRUE(WaitFor([&] { return !finished.isEmpty(); }, 6000));
    // The picture ended with the stop: the frames the file still takes while
    // it is completed are not shown (the window cleared its picture).
    EXPECT_EQ(framesAfterStop, 0) << c.format;
    EXPECT_EQ(finished.first().at(0).toString(), file);
    EXPECT_TRUE(finished.first().at(1).toBool());
    EXPECT_FALSE(g.Running());

    const testsupport::TProbe p = testsupport::ProbeMedia(file);
    EXPECT_EQ(p.format, "avi") << c.format;
    EXPECT_NEAR(p.duration, seconds, 0.5) << c.format;
    EXPECT_EQ(p.codecs, QStringList({c.codec, "pcm_s16le"})) << c.format;
    EXPECT_NEAR(p.frames, seconds * 25, 13) << c.format;
    EXPECT_EQ(quint64(p.frames), g.FramesRecorded());

    // GStreamer opens it and seeks in it.
    TMediaGraph m;
    qputenv("VIDORA_AUDIO_SINK", "fakesink");
    ASSERT_TRUE(RenderFile(m, file)) << m.LastError().toStdString();
    EXPECT_TRUE(m.SetPositions(10'000'000, 0));
    EXPECT_NEAR(m.CurrentPosition() / 1e7, 1.0, 0.1);
  }
}

TEST(CaptureGraphTest, DestroyingTheGraphWhileRecordingCompletesTheFile) {
  QTemporaryDir dir;
  const QString file = dir.filePath("closed.avi");
  {
    TCaptureGraph g;
    ASSERT_TRUE(g.Start(Config("320×240 YUY2 25fps", file)));
    RunFor(1500);
  }
  const testsupport::TProbe p = testsupport::ProbeMedia(file);
  EXPECT_EQ(p.format, "avi");
  EXPECT_NEAR(p.duration, 1.5, 0.5);
}

TEST(CaptureGraphTest, StopAndWaitReturnsWithTheFileComplete) {
  QTemporaryDir dir;
  const QString file = dir.filePath("waited.avi");
  TCaptureGraph g;
  QSignalSpy finished(&g, &TCaptureGraph::Finished);
  ASSERT_TRUE(g.Start(Config("320×240 MJPG 25fps", file)));
  RunFor(1000);
  EXPECT_TRUE(testsupport::StopAndWait(g));
  EXPECT_EQ(finished.size(), 1);
  EXPECT_FALSE(g.Running());
  EXPECT_NEAR(testsupport::ProbeMedia(file).duration, 1.0, 0.5);
  // A second start on the same graph works (a new file each time).
  ASSERT_TRUE(g.Start(Config("320×240 MJPG 25fps")));
  EXPECT_TRUE(g.Stop());
}

TEST(CaptureGraphTest, FailuresToStartAreReportedAndLeaveNoGraph) {
  QTemporaryDir dir;
  TCaptureGraph g;
  // A folder that does not exist: the writer cannot open its file.
  EXPECT_FALSE(g.Start(Config("320×240 YUY2 25fps", dir.filePath("missing/x.avi"))));
  EXPECT_FALSE(g.LastError().isEmpty());
  EXPECT_FALSE(g.Running());
  EXPECT_FALSE(g.Recording());
  // A format the device does not offer.
  TCaptureConfig c = Config("320×240 YUY2 25fps");
  c.videoCaps = "video/x-raw,format=YUY2,width=1920,height=1080,framerate=25/1";
  EXPECT_FALSE(g.Start(c));
  EXPECT_FALSE(g.Running());
  // A sound input in the place of a camera.
  c.video = TCaptureDevices::Find(TCaptureDevice::Audio, "Test Microphone");
  c.videoCaps.clear();
  EXPECT_FALSE(g.Start(c));
}

TEST(CaptureGraphTest, AWriteErrorWhileRecordingIsReported) {
  // /dev/full takes the open and refuses every write.
  TCaptureGraph g;
  QSignalSpy errors(&g, &TCaptureGraph::GraphError);
  QSignalSpy finished(&g, &TCaptureGraph::Finished);
  ASSERT_TRUE(g.Start(Config("320×240 YUY2 25fps", "/dev/full")));
  ASSERT_TRUE(WaitFor([&] { return !errors.isEmpty(); }, 5000));
  EXPECT_EQ(g.LastFault(), TCaptureFault::DiskFull);
  // The graph ends the recording itself; nothing there can be mended.
  g.Stop();
  ASSERT_TRUE(WaitFor([&] { return !finished.isEmpty(); }, 7000));
  EXPECT_FALSE(finished.first().at(1).toBool()) << "/dev/full holds no file";
  EXPECT_FALSE(g.Running());
  EXPECT_FALSE(g.Finishing());
}

} // namespace

namespace {

// A recording cut as a writer that could not finish leaves it: no index,
// the last chunk half written, the header's lengths those of the start.
TEST(AviRepairTest, ACutRecordingIsMendedToItsLastWholeFrame) {
  QTemporaryDir dir;
  const QString file = dir.filePath("cut.avi");
  {
    TCaptureGraph g;
    ASSERT_TRUE(g.Start(Config("320×240 YUY2 25fps", file)));
    RunFor(2000);
    ASSERT_TRUE(testsupport::StopAndWait(g));
  }
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  const QByteArray all = f.readAll();
  const qint64 index = all.lastIndexOf("idx1");
  ASSERT_GT(index, 0);
  const qint64 movi = all.indexOf("movi");
  ASSERT_GT(movi, 0);
  // The header as at the start: no frames, no length.
  const qint64 avih = all.indexOf("avih");
  f.seek(avih + 8 + 16);
  f.write(QByteArray(4, '\0'));
  ASSERT_TRUE(f.resize(index - 1000)); // into the last chunk
  f.close();
  const TResult<TAviRepair> mended = RepairAvi(file);
  ASSERT_TRUE(mended.Ok()) << mended.Error().toStdString();
  EXPECT_GT(mended->DroppedBytes, 0);
  EXPECT_GT(mended->VideoFrames, 30u);
  const testsupport::TProbe p = testsupport::ProbeMedia(file);
  EXPECT_EQ(p.format, "avi");
  EXPECT_EQ(quint64(p.frames), mended->VideoFrames);
  EXPECT_NEAR(p.duration, mended->VideoFrames / 25.0, 0.1);
  // Mending a whole file again changes nothing it holds.
  const TResult<TAviRepair> again = RepairAvi(file);
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(again->VideoFrames, mended->VideoFrames);
  EXPECT_EQ(again->DroppedBytes, 0);
}

TEST(AviRepairTest, WhatIsNoAviIsLeftAsItIs) {
  QTemporaryDir dir;
  const struct {
    const char *name;
    QByteArray bytes;
  } cases[] = {{"text", "not a video at all"},
               {"empty", ""},
               {"header only", QByteArray("RIFF\0\0\0\0AVI LIST\4\0\0\0hdrl", 24)}};
  for (const auto &c : cases) {
    const QString file = dir.filePath(c.name);
    ASSERT_TRUE(testsupport::WriteFile(file, c.bytes));
    EXPECT_FALSE(RepairAvi(file).Ok()) << c.name;
    EXPECT_EQ(testsupport::ReadFile(file), c.bytes) << c.name;
  }
}

} // namespace
