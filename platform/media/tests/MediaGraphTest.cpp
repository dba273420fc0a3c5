// Real GStreamer playback of generated files through TMediaGraph, with the
// audio going to a fakesink (no sound device needed) and the video to the
// graph's own frame sink.
#include "MediaTestSupport.h"
#include "PlatNames.h"
#include "TMediaGraph.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::RenderFile;
using testsupport::WaitFor;

namespace {

constexpr TMediaTime kSecond = 10'000'000; // 100-ns units

// Media files shared by all tests of this binary, generated once.
class Media {
public:
  static Media &Get() {
    static Media m;
    return m;
  }
  // Path of a generated file of kind, seconds long (empty when encoding failed).
  QString File(const QString &kind, int seconds = 2) {
    const QString path = dir.filePath(QStringLiteral("m%1.%2").arg(seconds).arg(kind));
    if (QFileInfo::exists(path))
      return path;
    // GStreamer's MPEG-2 encoder here rejects every frame rate, and there is
    // no FLAC writer in the helper: ffmpeg writes those two.
    const QString secs = QString::number(seconds);
    bool ok = false;
    if (kind == QLatin1String("mpg"))
      ok = Ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=" + secs + ":size=320x240:rate=25", "-f",
                   "lavfi", "-i", "sine=duration=" + secs, "-c:v", "mpeg2video", "-g", "25", "-c:a",
                   "mp2", "-f", "mpeg", path});
    else if (kind == QLatin1String("flac"))
      ok = Ffmpeg({"-f", "lavfi", "-i", "sine=duration=" + secs, "-c:a", "flac", path});
    else
      ok = testsupport::MakeMediaFile(path, kind, seconds);
    return ok ? path : QString();
  }
  static bool Ffmpeg(QStringList args) {
    args.prepend("-y");
    args.prepend("error");
    args.prepend("-loglevel");
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
  // A RealMedia file as ffmpeg writes it: no index, so its demuxer cannot
  // seek; with or without an AC-3 sound track.
  QString RealMedia(bool audio) {
    const QString path = dir.filePath(audio ? QStringLiteral("av.rm") : QStringLiteral("v.rm"));
    if (QFileInfo::exists(path))
      return path;
    QStringList args = {"-f", "lavfi", "-i", "testsrc=duration=3:size=320x240:rate=25"};
    if (audio)
      args << "-f"
           << "lavfi"
           << "-i"
           << "sine=duration=3"
           << "-c:a"
           << "ac3";
    args << "-c:v"
         << "rv10"
         << "-f"
         << "rm" << path;
    return Ffmpeg(args) ? path : QString();
  }
  QTemporaryDir dir;
};

class MediaGraphTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Audio into a sink that keeps time like a device, without one.
    qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
  }
};

bool Near(TMediaTime a, TMediaTime b, TMediaTime tolerance) {
  return qAbs(a - b) <= tolerance;
}

struct KindCase {
  const char *kind;
  bool video;
};

class MediaGraphKinds : public MediaGraphTest, public ::testing::WithParamInterface<KindCase> {};

// Open, run, pause, stop and the end of the stream, for each container.
TEST_P(MediaGraphKinds, PlaysThroughWithStatesDurationAndEndOfStream) {
  const KindCase c = GetParam();
  const QString file = Media::Get().File(c.kind, 2);
  ASSERT_FALSE(file.isEmpty()) << "could not generate " << c.kind;

  TMediaGraph g;
  EXPECT_EQ(g.State(), 0);
  EXPECT_FALSE(g.Active());
  QSignalSpy complete(&g, &TMediaGraph::GraphComplete);
  QSignalSpy errors(&g, &TMediaGraph::GraphError);

  ASSERT_TRUE(RenderFile(g, file)) << g.LastError().toStdString();
  EXPECT_TRUE(g.Active());
  EXPECT_EQ(g.State(), 1) << "a freshly opened graph is stopped";
  EXPECT_EQ(g.FileName(), file);
  EXPECT_EQ(g.HasVideo(), c.video);
  int w = 0, h = 0;
  EXPECT_EQ(g.NativeVideoSize(w, h), c.video);
  if (c.video) {
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
  }

  ASSERT_TRUE(g.Play());
  EXPECT_EQ(g.State(), 3);
  // MP3 may learn its length only while playing.
  ASSERT_TRUE(WaitFor([&] { return g.Duration() > 0; }, 3000));
  EXPECT_TRUE(Near(g.Duration(), 2 * kSecond, kSecond / 5)) << g.Duration();
  EXPECT_EQ(g.StopPosition(), g.Duration());

  ASSERT_TRUE(g.Pause());
  EXPECT_EQ(g.State(), 2);
  const TMediaTime paused = g.CurrentPosition();
  QTest::qWait(300);
  EXPECT_TRUE(Near(g.CurrentPosition(), paused, kSecond / 50)) << "a paused graph holds still";

  ASSERT_TRUE(g.Stop());
  EXPECT_EQ(g.State(), 1);
  EXPECT_LT(g.CurrentPosition(), kSecond / 10) << "stop rewinds";
  EXPECT_GT(g.Duration(), 0) << "a stopped graph keeps its medium";

  ASSERT_TRUE(g.Play());
  ASSERT_TRUE(WaitFor([&] { return complete.count() > 0; }, 8000)) << "no end of stream";
  EXPECT_EQ(complete.count(), 1);
  EXPECT_EQ(errors.count(), 0);

  g.SetActive(false);
  EXPECT_EQ(g.State(), 0);
  EXPECT_FALSE(g.Play());
}

INSTANTIATE_TEST_SUITE_P(Kinds, MediaGraphKinds,
                         ::testing::Values(KindCase{"avi", true}, KindCase{"mp4", true},
                                           KindCase{"mkv", true}, KindCase{"mpg", true},
                                           KindCase{"mp3", false}, KindCase{"wav", false},
                                           KindCase{"ogg", false}, KindCase{"flac", false}),
                         [](const auto &info) { return std::string(info.param.kind); });

// The length is announced once it is known (an MP3 may know it only while
// playing), with the value Duration() then gives.
TEST_F(MediaGraphTest, DurationChangedReportsTheLength) {
  const QString file = Media::Get().File("mp3", 3);
  ASSERT_FALSE(file.isEmpty());
  TMediaGraph g;
  QSignalSpy changed(&g, &TMediaGraph::DurationChanged);
  ASSERT_TRUE(RenderFile(g, file));
  ASSERT_TRUE(g.Play());
  ASSERT_TRUE(WaitFor([&] { return !changed.isEmpty(); }, 3000));
  EXPECT_EQ(changed.last().at(0).value<TMediaTime>(), g.Duration());
  EXPECT_TRUE(Near(g.Duration(), 3 * kSecond, kSecond / 5));
}

// Accurate seeks land where asked, in both paused and playing graphs, and the
// graph keeps its state.
TEST_F(MediaGraphTest, SeekLandsAndKeepsTheState) {
  const QString file = Media::Get().File("mp4", 4);
  ASSERT_FALSE(file.isEmpty());
  TMediaGraph g;
  ASSERT_TRUE(RenderFile(g, file));
  ASSERT_TRUE(g.Pause());
  ASSERT_EQ(g.State(), 2);

  const struct {
    TMediaTime target;
  } cases[] = {{2 * kSecond + kSecond / 2}, {kSecond / 3}, {3 * kSecond}};
  for (const auto &c : cases) {
    ASSERT_TRUE(g.SetPositions(c.target, g.StopPosition()));
    ASSERT_TRUE(WaitFor([&] { return !g.Busy(); }, 8000)) << "the seek finishes";
    EXPECT_EQ(g.State(), 2);
    EXPECT_TRUE(Near(g.CurrentPosition(), c.target, kSecond / 20))
        << "asked " << c.target << " got " << g.CurrentPosition();
  }

  ASSERT_TRUE(g.Play());
  ASSERT_TRUE(g.SetPositions(kSecond, g.StopPosition()));
  ASSERT_TRUE(WaitFor([&] { return !g.Busy(); }, 8000)) << "the seek finishes";
  EXPECT_EQ(g.State(), 3);
  QTest::qWait(500);
  const TMediaTime pos = g.CurrentPosition();
  EXPECT_GT(pos, kSecond + kSecond / 5) << "playing goes on from the new point";
  EXPECT_LT(pos, 2 * kSecond);
}

// A stop position ends the stream early.
TEST_F(MediaGraphTest, StopPositionEndsEarly) {
  const QString file = Media::Get().File("wav", 4);
  ASSERT_FALSE(file.isEmpty());
  TMediaGraph g;
  QSignalSpy complete(&g, &TMediaGraph::GraphComplete);
  ASSERT_TRUE(RenderFile(g, file));
  ASSERT_TRUE(g.Pause());
  ASSERT_TRUE(g.SetPositions(2 * kSecond, 2 * kSecond + kSecond / 2));
  EXPECT_EQ(g.StopPosition(), 2 * kSecond + kSecond / 2);
  ASSERT_TRUE(g.Play());
  ASSERT_TRUE(WaitFor([&] { return complete.count() > 0; }, 5000));
  EXPECT_TRUE(Near(g.CurrentPosition(), 2 * kSecond + kSecond / 2, kSecond / 5))
      << "ended at " << g.CurrentPosition();
}

// Frames reach the window thread as images of the picture size.
TEST_F(MediaGraphTest, FramesArriveAsImages) {
  const QString file = Media::Get().File("avi", 2);
  ASSERT_FALSE(file.isEmpty());
  TMediaGraph g;
  QSignalSpy frames(&g, &TMediaGraph::FrameReady);
  ASSERT_TRUE(RenderFile(g, file));
  EXPECT_FALSE(g.CurrentFrame().isNull()) << "the prerolled picture is there before play";
  ASSERT_TRUE(g.Play());
  ASSERT_TRUE(WaitFor([&] { return frames.count() >= 5; }, 5000));
  const QImage img = frames.last().at(0).value<QImage>();
  EXPECT_EQ(img.size(), QSize(320, 240));
  EXPECT_EQ(g.CurrentFrame().size(), QSize(320, 240));
}

// Frames come at the size they are shown at: the medium's display size
// (pixel aspect applied) fitted into it, from the first, prerolled picture
// on; while the medium plays a new size is taken up without an empty frame,
// and an empty size goes back to the medium's own. NativeVideoSize stays
// the medium's size throughout.
TEST_F(MediaGraphTest, FramesFollowTheShownSize) {
  QTemporaryDir dir;
  const QString wide = dir.filePath("wide.mkv"); // 320x240 stored, pixels twice as wide
  ASSERT_TRUE(Media::Ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=4:size=320x240:rate=25", "-vf",
                             "setsar=2/1", "-c:v", "mpeg4", "-g", "25", wide}));
  const struct {
    QString file;
    QSize native;
    QSize shown[3];
    QSize expected[3];
  } cases[] = {
      {Media::Get().File("avi", 4),
       {320, 240},
       {{160, 160}, {640, 360}, {}},
       {{160, 120}, {480, 360}, {320, 240}}},
      {wide, {640, 240}, {{400, 400}, {1000, 100}, {}}, {{400, 150}, {267, 100}, {640, 240}}},
  };
  for (const auto &c : cases) {
    ASSERT_FALSE(c.file.isEmpty());
    SCOPED_TRACE(c.file.toStdString());
    TMediaGraph g;
    int empty = 0;
    QObject::connect(&g, &TMediaGraph::FrameReady, [&](const QImage &f) { empty += f.isNull(); });
    g.SetShownSize(c.shown[0]);
    ASSERT_TRUE(RenderFile(g, c.file)) << g.LastError().toStdString();
    EXPECT_EQ(g.CurrentFrame().size(), c.expected[0]) << "the prerolled picture";
    int w = 0, h = 0;
    ASSERT_TRUE(g.NativeVideoSize(w, h));
    EXPECT_EQ(QSize(w, h), c.native);
    ASSERT_TRUE(g.Play());
    for (int i = 1; i < 3; ++i) {
      g.SetShownSize(c.shown[i]);
      EXPECT_EQ(g.ShownSize(), c.shown[i]);
      EXPECT_TRUE(WaitFor([&] { return g.CurrentFrame().size() == c.expected[i]; }, 3000))
          << "shown " << c.shown[i].width() << "x" << c.shown[i].height() << " got "
          << g.CurrentFrame().width() << "x" << g.CurrentFrame().height();
    }
    ASSERT_TRUE(g.NativeVideoSize(w, h));
    EXPECT_EQ(QSize(w, h), c.native);
    EXPECT_EQ(g.State(), TMediaGraph::gsPlaying);
    EXPECT_EQ(empty, 0);
  }
}

// The picture at a shown size has the pixels of a plain chain that converts
// and then scales (what the GStreamer tools show), also after the size
// changed while playing and for a container that may hold subtitles, where
// playbin's own conversion runs ahead of the frame sink: scaling the
// decoder's planar picture there would blur the colours at the bars' edges.
TEST_F(MediaGraphTest, ScaledPictureHasThePixelsOfConvertThenScale) {
  gst_init(nullptr, nullptr); // the reference chain may come before any graph's medium
  QTemporaryDir dir;
  const QSize shown(160, 120);
  for (const char *kind : {"mkv", "avi"}) {
    SCOPED_TRACE(kind);
    const QString file = dir.filePath(QStringLiteral("bars.") + kind);
    ASSERT_TRUE(Media::Ffmpeg({"-f", "lavfi", "-i", "smptebars=size=320x240:rate=25:duration=4",
                               "-c:v", "mpeg4", "-q:v", "2", "-g", "25", file}));
    const QByteArray reference = "filesrc location=\"" + file.toUtf8() +
                                 "\" ! decodebin ! videoconvert ! videoscale ! " +
                                 "video/x-raw,format=BGRx,width=160,height=120 ! appsink name=s";
    GstElement *p = gst_parse_launch(reference.constData(), nullptr);
    ASSERT_TRUE(p);
    gst_element_set_state(p, GST_STATE_PAUSED);
    GstElement *sink = gst_bin_get_by_name(GST_BIN(p), "s");
    GstSample *sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), 10 * GST_SECOND);
    ASSERT_TRUE(sample);
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ));
    const QImage theirs =
        QImage(map.data, shown.width(), shown.height(), QImage::Format_RGB32).copy();
    gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
    gst_sample_unref(sample);
    gst_object_unref(sink);
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);

    TMediaGraph g;
    g.SetShownSize({200, 150});
    ASSERT_TRUE(RenderFile(g, file)) << g.LastError().toStdString();
    ASSERT_TRUE(g.Play());
    g.SetShownSize(shown);
    ASSERT_TRUE(WaitFor([&] { return g.CurrentFrame().size() == shown; }, 5000));
    QSignalSpy frames(&g, &TMediaGraph::FrameReady);
    ASSERT_TRUE(WaitFor([&] { return frames.count() >= 3; }, 5000));
    const QImage ours = g.CurrentFrame().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(ours.size(), shown);
    int worst = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const QRgb a = ours.pixel(x, y), b = theirs.pixel(x, y);
        worst = std::max({worst, qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)),
                          qAbs(qBlue(a) - qBlue(b))});
      }
    EXPECT_LE(worst, 8);
  }
}

// Frames are the decoded buffers themselves, not copies: a window that keeps
// every one of them does not hold up playback, and what it keeps stays as
// it was delivered.
TEST_F(MediaGraphTest, KeptFramesDoNotHoldUpPlayback) {
  const QString file = Media::Get().File("avi", 2);
  ASSERT_FALSE(file.isEmpty());
  TMediaGraph g;
  QSignalSpy complete(&g, &TMediaGraph::GraphComplete);
  QList<QImage> kept;
  QImage firstAsDelivered;
  QObject::connect(&g, &TMediaGraph::FrameReady, [&](const QImage &f) {
    if (f.isNull())
      return;
    if (kept.isEmpty())
      firstAsDelivered = f.copy();
    kept << f;
  });
  ASSERT_TRUE(RenderFile(g, file));
  ASSERT_TRUE(g.Play());
  ASSERT_TRUE(WaitFor([&] { return complete.count() > 0; }, 8000)) << "playback held up";
  EXPECT_GE(kept.size(), 25);
  ASSERT_FALSE(kept.isEmpty());
  EXPECT_TRUE(kept.first() == firstAsDelivered) << "a kept frame was written over";
  g.ClearGraph();
  EXPECT_TRUE(kept.last().size() == QSize(320, 240)) << "kept frames outlive their medium";
}

// Names that mean something in a URL (#, ?, %, spaces) or are not ASCII are
// still plain file names.
TEST_F(MediaGraphTest, FileNamesWithUrlCharactersOpen) {
  QTemporaryDir dir;
  const QString src = Media::Get().File("wav", 1);
  ASSERT_FALSE(src.isEmpty());
  for (const QString &name : {QStringLiteral("中文 歌曲.wav"), QStringLiteral("a#1?x=%20.wav"),
                              QStringLiteral("100%.wav")}) {
    const QString path = dir.filePath(name);
    ASSERT_TRUE(QFile::copy(src, path));
    TMediaGraph g;
    EXPECT_TRUE(RenderFile(g, path)) << name.toStdString() << ": " << g.LastError().toStdString();
    EXPECT_EQ(g.FileName(), path);
  }
  // A GBK name made on Windows (not UTF-8) opens by its own bytes.
  const QString raw = plat::NameFromBytes(QFile::encodeName(dir.path()) + "/\xD6\xD0\xCE\xC4.wav");
  ASSERT_EQ(::link(QFile::encodeName(src).constData(), plat::NameToBytes(raw).constData()), 0);
  TMediaGraph g;
  EXPECT_TRUE(RenderFile(g, raw)) << g.LastError().toStdString();
  ASSERT_TRUE(g.Play());
  EXPECT_TRUE(WaitFor([&] { return g.Duration() > 0; }, 5000));
  g.Stop();
  ::unlink(plat::NameToBytes(raw).constData());
}

// With the video sink replaced no frames are made, but the picture size is
// still known; closing the medium announces the empty picture.
TEST_F(MediaGraphTest, VideoSinkOverrideAndClosingShowNothing) {
  const QString file = Media::Get().File("avi", 2);
  ASSERT_FALSE(file.isEmpty());
  {
    qputenv("VIDORA_VIDEO_SINK", "fakesink sync=true");
    TMediaGraph g;
    QSignalSpy frames(&g, &TMediaGraph::FrameReady);
    ASSERT_TRUE(RenderFile(g, file));
    qunsetenv("VIDORA_VIDEO_SINK");
    ASSERT_TRUE(g.Play());
    QTest::qWait(300);
    EXPECT_EQ(frames.count(), 0);
    EXPECT_TRUE(g.CurrentFrame().isNull());
    int w = 0, h = 0;
    EXPECT_TRUE(g.NativeVideoSize(w, h));
    EXPECT_EQ(QSize(w, h), QSize(320, 240));
  }
  TMediaGraph g;
  ASSERT_TRUE(RenderFile(g, file));
  QSignalSpy frames(&g, &TMediaGraph::FrameReady);
  g.ClearGraph();
  ASSERT_EQ(frames.count(), 1);
  EXPECT_TRUE(frames.at(0).at(0).value<QImage>().isNull());
  EXPECT_TRUE(g.CurrentFrame().isNull());
  EXPECT_EQ(g.State(), 1);
  EXPECT_EQ(g.Duration(), 0);
}

// Files that do not decode fail quickly and leave an empty, usable graph.
TEST_F(MediaGraphTest, BadInputFailsWithoutHanging) {
  QTemporaryDir dir;
  const QString junk = dir.filePath("junk.avi");
  QByteArray bytes;
  for (int i = 0; i < 100000; ++i)
    bytes.append(char((i * 7919) & 0xFF));
  ASSERT_TRUE(testsupport::WriteFile(junk, bytes));
  const QString empty = dir.filePath("empty.mp4");
  ASSERT_TRUE(testsupport::WriteFile(empty, {}));

  for (const QString &name :
       {junk, empty, dir.filePath("missing.avi"), QStringLiteral("http://127.0.0.1:1/x.avi")}) {
    TMediaGraph g;
    QSignalSpy errors(&g, &TMediaGraph::GraphError);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(RenderFile(g, name)) << name.toStdString();
    EXPECT_LT(t.elapsed(), 11000);
    EXPECT_FALSE(g.LastError().isEmpty());
    EXPECT_EQ(g.State(), 1) << "active and empty";
    EXPECT_FALSE(g.Play());
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.count(), 0) << "an open failure is told by the result only";
  }
  // And the same object opens a good file afterwards.
  TMediaGraph g;
  EXPECT_FALSE(RenderFile(g, junk));
  const QString good = Media::Get().File("wav", 2);
  ASSERT_FALSE(good.isEmpty());
  EXPECT_TRUE(RenderFile(g, good)) << g.LastError().toStdString();
}

// The player opens the next entry from inside the end-of-stream handler: the
// graph is rebuilt while its own notification is being delivered.
TEST_F(MediaGraphTest, NextMediumFromTheEndOfStreamHandler) {
  const QString a = Media::Get().File("wav", 1);
  const QString b = Media::Get().File("avi", 1);
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  TMediaGraph g;
  QStringList ended;
  const QStringList order = {a, b, a};
  QObject::connect(&g, &TMediaGraph::GraphComplete, &g, [&] {
    ended << g.FileName();
    if (ended.size() < order.size()) {
      ASSERT_TRUE(RenderFile(g, order.at(ended.size())));
      ASSERT_TRUE(g.Play());
    } else {
      g.SetActive(false);
    }
  });
  ASSERT_TRUE(RenderFile(g, order.first()));
  ASSERT_TRUE(g.Play());
  ASSERT_TRUE(WaitFor([&] { return ended.size() == order.size(); }, 15000));
  EXPECT_EQ(ended, order);
  EXPECT_EQ(g.State(), 0);
}

// A medium replaced by another never reports the old one's end.
TEST_F(MediaGraphTest, ClearedGraphSendsNoStaleEndOfStream) {
  const QString shortFile = Media::Get().File("wav", 1);
  const QString longFile = Media::Get().File("wav", 4);
  ASSERT_FALSE(shortFile.isEmpty());
  ASSERT_FALSE(longFile.isEmpty());
  TMediaGraph g;
  QSignalSpy complete(&g, &TMediaGraph::GraphComplete);
  ASSERT_TRUE(RenderFile(g, shortFile));
  ASSERT_TRUE(g.Play());
  // Let the short file end on its streaming thread without running the loop.
  QThread::msleep(1500);
  ASSERT_TRUE(RenderFile(g, longFile));
  ASSERT_TRUE(g.Play());
  QTest::qWait(500);
  EXPECT_EQ(complete.count(), 0);
}

// GET of a short text from the HTTP test server.
QString HttpText(const QString &url) {
  QNetworkAccessManager nam;
  QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(url)));
  WaitFor([&] { return reply->isFinished(); }, 10000);
  const QString text = QString::fromUtf8(reply->readAll()).trimmed();
  delete reply;
  return text;
}

// URLs play like files: the suite's HTTP test server serves a generated file
// (with ranges, so seeking works too).
TEST_F(MediaGraphTest, HttpUrlPlaysAndSeeks) {
  const QString base = testsupport::TestHttpBase();
  const QString root = HttpText(base + "/root");
  ASSERT_FALSE(root.isEmpty()) << "HTTP test server at " << base.toStdString();
  const QString sub = QStringLiteral("vidora-media-%1").arg(QCoreApplication::applicationPid());
  ASSERT_TRUE(QDir(root).mkpath(sub));
  const QString served = root + "/" + sub + "/m.mp4";
  QFile::remove(served);
  ASSERT_TRUE(QFile::copy(Media::Get().File("mp4", 3), served));

  TMediaGraph g;
  QSignalSpy complete(&g, &TMediaGraph::GraphComplete);
  const QString url = base + "/file/" + sub + "/m.mp4";
  ASSERT_TRUE(RenderFile(g, url)) << g.LastError().toStdString();
  EXPECT_EQ(g.FileName(), url);
  EXPECT_TRUE(g.HasVideo());
  ASSERT_TRUE(g.Play());
  EXPECT_EQ(g.State(), 3);
  EXPECT_TRUE(Near(g.Duration(), 3 * kSecond, kSecond / 5));
  ASSERT_TRUE(g.SetPositions(2 * kSecond, g.StopPosition()));
  ASSERT_TRUE(WaitFor([&] { return !g.Busy(); }, 8000)) << "the seek finishes";
  EXPECT_GE(g.CurrentPosition(), 2 * kSecond - kSecond / 20);
  EXPECT_TRUE(WaitFor([&] { return complete.count() > 0; }, 8000));
  g.SetActive(false);
  QDir(root + "/" + sub).removeRecursively();
}

// How long this thread was kept from its event loop: the longest gap between
// the ticks of a 10 ms timer, calls made by the test itself included.
class LoopProbe {
public:
  LoopProbe() {
    clock.start();
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const qint64 now = clock.elapsed();
      worst = std::max(worst, now - last);
      last = now;
    });
    timer.start();
  }
  qint64 WorstMs() const { return std::max(worst, clock.elapsed() - last); }

private:
  QElapsedTimer clock;
  QTimer timer;
  qint64 last = 0, worst = 0;
};

// A folder of the HTTP test server's, for this process's files.
struct ServedFolder {
  QString base, root, sub;
  ServedFolder() {
    base = testsupport::TestHttpBase();
    root = HttpText(base + "/root");
    sub = QStringLiteral("vidora-media-%1").arg(QCoreApplication::applicationPid());
    if (!root.isEmpty())
      QDir(root).mkpath(sub);
  }
  ~ServedFolder() {
    if (!root.isEmpty())
      QDir(root + "/" + sub).removeRecursively();
  }
  // Copies file to the folder as name; its path on the server.
  QString Serve(const QString &file, const QString &name) {
    const QString served = root + "/" + sub + "/" + name;
    QFile::remove(served);
    return QFile::copy(file, served) ? "/" + sub + "/" + name : QString();
  }
  int Count(const QString &path) {
    return HttpText(base + "/count?path=" + QUrl::toPercentEncoding(path)).toInt();
  }
};

// A server that fails or never answers: the open fails within its bound
// (10 s without data) and the thread that asked goes on answering.
TEST_F(MediaGraphTest, HttpFailuresAreBoundedAndNeverBlock) {
  const QString base = testsupport::TestHttpBase();
  const struct {
    const char *path;
    int boundMs;
  } cases[] = {{"/status/404", 3000}, {"/hang?seconds=30", 14000}};
  for (const auto &c : cases) {
    TMediaGraph g;
    QSignalSpy errors(&g, &TMediaGraph::GraphError);
    LoopProbe probe;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(RenderFile(g, base + c.path)) << c.path;
    EXPECT_LT(t.elapsed(), c.boundMs) << c.path;
    EXPECT_LT(probe.WorstMs(), 1000) << c.path;
    EXPECT_FALSE(g.LastError().isEmpty()) << c.path;
    EXPECT_EQ(g.State(), 1);
    EXPECT_EQ(errors.count(), 0) << "an open failure is told by its result only";
  }
  // While the open of a hanging address is pending the graph answers at
  // once, and clearing it cancels the open without a late result.
  TMediaGraph g;
  QSignalSpy opened(&g, &TMediaGraph::Opened);
  LoopProbe probe;
  g.Open(base + "/hang?seconds=30");
  EXPECT_TRUE(g.Busy());
  EXPECT_EQ(g.State(), 1);
  EXPECT_TRUE(g.Play()) << "asked for now, applied once it opens";
  EXPECT_EQ(g.State(), 3) << "the state asked for";
  QTest::qWait(500);
  g.ClearGraph();
  EXPECT_FALSE(g.Busy());
  QTest::qWait(300);
  EXPECT_EQ(opened.count(), 0);
  EXPECT_LT(probe.WorstMs(), 1000);
}

// A server slow to answer range requests (4 s each): seeking still asks it
// for ranges (the medium is not declared unseekable and re-read from byte
// 0), the position lands, and the thread that asked keeps answering.
TEST_F(MediaGraphTest, SlowServerSeeksByRangesWithoutBlocking) {
  ServedFolder served;
  ASSERT_FALSE(served.root.isEmpty()) << "HTTP test server at " << served.base.toStdString();
  const QString path = served.Serve(Media::Get().File("mp4", 6), "slow.mp4");
  ASSERT_FALSE(path.isEmpty());
  const QString media = "/media" + path;
  TMediaGraph g;
  LoopProbe probe;
  ASSERT_TRUE(RenderFile(g, served.base + media + "?range_delay_ms=4000"))
      << g.LastError().toStdString();
  ASSERT_TRUE(g.Pause());
  const int wholeReads = served.Count(media) - served.Count(media + "#range");
  for (const TMediaTime target : {4 * kSecond, kSecond}) {
    const int ranges = served.Count(media + "#range");
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(g.SetPositions(target, g.StopPosition()));
    EXPECT_LT(t.elapsed(), 100) << "the seek returns at once";
    EXPECT_EQ(g.State(), 2);
    EXPECT_EQ(g.CurrentPosition(), target) << "the target while it is under way";
    ASSERT_TRUE(WaitFor([&] { return !g.Busy(); }, 20000)) << "the seek finishes";
    EXPECT_TRUE(Near(g.CurrentPosition(), target, kSecond / 10)) << g.CurrentPosition();
    EXPECT_GT(served.Count(media + "#range"), ranges) << "sought by a range request";
  }
  EXPECT_EQ(served.Count(media) - served.Count(media + "#range"), wholeReads)
      << "never read again from the start";

  // A drag: targets come while the first seek waits for the server; only
  // the latest is sought next, not one after the other.
  const int before = served.Count(media + "#range");
  const TMediaTime targets[] = {2 * kSecond, 3 * kSecond, 4 * kSecond, 5 * kSecond};
  for (const TMediaTime target : targets) {
    ASSERT_TRUE(g.SetPositions(target, g.StopPosition()));
    QTest::qWait(100);
  }
  EXPECT_EQ(g.CurrentPosition(), 5 * kSecond) << "the latest target while under way";
  ASSERT_TRUE(WaitFor([&] { return !g.Busy(); }, 20000)) << "the seeks finish";
  EXPECT_TRUE(Near(g.CurrentPosition(), 5 * kSecond, kSecond / 10)) << g.CurrentPosition();
  EXPECT_LE(served.Count(media + "#range") - before, 2) << "the first target and the latest";
  ASSERT_TRUE(g.Play());
  EXPECT_EQ(g.State(), 3);
  EXPECT_LT(probe.WorstMs(), 1000);
}

// A server that dies in the middle of a stream: the error reaches the
// window thread while it plays, with a reason, and no end of stream.
TEST_F(MediaGraphTest, ServerDyingMidStreamIsAPlaybackError) {
  ServedFolder served;
  ASSERT_FALSE(served.root.isEmpty());
  const QString file = Media::Get().File("wav", 6);
  const QString path = served.Serve(file, "cut.wav");
  ASSERT_FALSE(path.isEmpty());
  TMediaGraph g;
  QSignalSpy errors(&g, &TMediaGraph::GraphError);
  QSignalSpy complete(&g, &TMediaGraph::GraphComplete);
  const qint64 cut = QFileInfo(file).size() / 3;
  // Sent slowly enough that the cut comes after the start.
  ASSERT_TRUE(RenderFile(g, served.base + "/media" + path +
                                "?chunk_delay_ms=50&cut_after=" + QString::number(cut)))
      << g.LastError().toStdString();
  ASSERT_TRUE(g.Play());
  ASSERT_TRUE(WaitFor([&] { return !errors.isEmpty(); }, 15000)) << "no error after the cut";
  EXPECT_FALSE(errors.first().at(0).toString().isEmpty());
  EXPECT_EQ(complete.count(), 0);
  EXPECT_EQ(g.State(), 3) << "what happens next is the player's choice";
  // The graph takes the next medium.
  ASSERT_TRUE(RenderFile(g, Media::Get().File("wav", 1))) << g.LastError().toStdString();
  ASSERT_TRUE(g.Play());
  EXPECT_TRUE(WaitFor([&] { return complete.count() > 0; }, 5000));
}

// A stream slower than it plays pauses to fill its buffer and goes on at
// 100 %; the state asked for (playing) is what the graph reports meanwhile.
TEST_F(MediaGraphTest, SlowStreamBuffersWhileReportingPlaying) {
  ServedFolder served;
  ASSERT_FALSE(served.root.isEmpty());
  const QString path = served.Serve(Media::Get().File("wav", 6), "trickle.wav");
  ASSERT_FALSE(path.isEmpty());
  TMediaGraph g;
  QSignalSpy buffering(&g, &TMediaGraph::BufferingChanged);
  ASSERT_TRUE(RenderFile(g, served.base + "/media" + path + "?chunk_delay_ms=150"))
      << g.LastError().toStdString();
  ASSERT_TRUE(g.Play());
  bool sawLow = false;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const auto &args : buffering)
          sawLow = sawLow || args.at(0).toInt() < 100;
        return sawLow;
      },
      15000))
      << "no buffering reported";
  EXPECT_EQ(g.State(), 3) << "a buffering pause is the graph's own";
  g.SetActive(false);
}

// RealMedia without an index: its demuxer refuses seeks and would then hang
// in a state change. The graph must come back, land on the position by
// re-opening, and play to the end.
class UnseekableRealMedia : public MediaGraphTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnseekableRealMedia, SeekDoesNotWedge) {
  const QString file = Media::Get().RealMedia(GetParam());
  ASSERT_FALSE(file.isEmpty()) << "ffmpeg could not write the .rm file";
  TMediaGraph g;
  QSignalSpy complete(&g, &TMediaGraph::GraphComplete);
  ASSERT_TRUE(RenderFile(g, file)) << g.LastError().toStdString();
  ASSERT_TRUE(g.Play());
  EXPECT_EQ(g.State(), 3);

  QElapsedTimer t;
  t.start();
  const bool landed = g.SetPositions(2 * kSecond, g.StopPosition());
  EXPECT_LT(t.elapsed(), 8000);
  t.restart();
  EXPECT_EQ(g.State(), 3) << "still playing after the seek";
  EXPECT_LT(t.elapsed(), 1000);
  EXPECT_TRUE(landed);
  EXPECT_GE(g.CurrentPosition(), 2 * kSecond - kSecond / 10);
  ASSERT_TRUE(WaitFor([&] { return !g.Busy(); }, 8000)) << "the seek finishes";
  // The clock runs on from the new point (it does not wait for the skipped
  // part to pass first).
  QTest::qWait(300);
  EXPECT_GE(g.CurrentPosition(), 2 * kSecond + kSecond / 10);
  ASSERT_TRUE(WaitFor([&] { return complete.count() > 0; }, 5000)) << "no end after the seek";

  // Paused seeks by re-opening too, staying paused; backwards works as well.
  ASSERT_TRUE(g.Pause());
  ASSERT_TRUE(g.SetPositions(kSecond, g.StopPosition()));
  ASSERT_TRUE(WaitFor([&] { return !g.Busy(); }, 8000)) << "the seek finishes";
  EXPECT_EQ(g.State(), 2);
  EXPECT_TRUE(Near(g.CurrentPosition(), kSecond, kSecond / 10)) << g.CurrentPosition();
  ASSERT_TRUE(g.Stop());
  EXPECT_EQ(g.State(), 1);
}

// A medium opened on the side is taken over by RenderFile of the same name;
// until then the graph shows and reports nothing. Anything else drops it.
TEST_F(MediaGraphTest, PreloadIsTakenOverOnlyByTheSameMedium) {
  const QString avi = Media::Get().File("avi");
  const QString mp4 = Media::Get().File("mp4");
  ASSERT_FALSE(avi.isEmpty());
  ASSERT_FALSE(mp4.isEmpty());
  QTemporaryDir dir;
  const QString bad = dir.filePath("bad.avi");
  ASSERT_TRUE(testsupport::WriteFile(bad, "not a medium at all"));

  {
    TMediaGraph g;
    QSignalSpy frames(&g, &TMediaGraph::FrameReady);
    QSignalSpy errors(&g, &TMediaGraph::GraphError);
    ASSERT_TRUE(g.PreloadFile(avi));
    EXPECT_TRUE(g.Preloading());
    QTest::qWait(500); // long enough to preroll
    EXPECT_EQ(frames.count(), 0) << "no picture before it is played";
    EXPECT_FALSE(g.Active());
    EXPECT_EQ(g.State(), 0);
    g.ClearGraph(); // the player clears and deactivates before it opens
    g.SetActive(false);
    EXPECT_TRUE(g.Preloading());
    ASSERT_TRUE(RenderFile(g, avi)) << g.LastError().toStdString();
    EXPECT_FALSE(g.Preloading());
    EXPECT_EQ(g.FileName(), avi);
    EXPECT_EQ(g.State(), 1);
    EXPECT_TRUE(Near(g.Duration(), 2 * kSecond, kSecond / 5)) << g.Duration();
    ASSERT_TRUE(WaitFor([&] { return frames.count() > 0; }, 3000)) << "the prerolled picture";
    ASSERT_TRUE(g.Play());
    EXPECT_EQ(g.State(), 3);
    EXPECT_EQ(errors.count(), 0);
  }
  {
    // Taken over at once, while the first playbin is still being built on
    // the side; and a graph that goes before its playbin has come.
    TMediaGraph g;
    QSignalSpy frames(&g, &TMediaGraph::FrameReady);
    ASSERT_TRUE(g.PreloadFile(avi));
    ASSERT_TRUE(RenderFile(g, avi)) << g.LastError().toStdString();
    EXPECT_EQ(g.State(), 1);
    ASSERT_TRUE(WaitFor([&] { return frames.count() > 0; }, 3000)) << "the prerolled picture";
    ASSERT_TRUE(g.Play());
    EXPECT_EQ(g.State(), 3);
    TMediaGraph gone;
    EXPECT_TRUE(gone.PreloadFile(avi));
  }
  {
    // Another medium: the preload goes, the named one plays.
    TMediaGraph g;
    ASSERT_TRUE(g.PreloadFile(avi));
    ASSERT_TRUE(RenderFile(g, mp4)) << g.LastError().toStdString();
    EXPECT_FALSE(g.Preloading());
    EXPECT_EQ(g.FileName(), mp4);
    ASSERT_TRUE(g.Play());
    EXPECT_EQ(g.State(), 3);
    // With a medium open nothing is preloaded beside it.
    EXPECT_FALSE(g.PreloadFile(avi));
    EXPECT_EQ(g.State(), 3);
  }
  {
    // A bad file fails as it would without the preload, and leaves nothing
    // behind for the next open.
    TMediaGraph g;
    QSignalSpy errors(&g, &TMediaGraph::GraphError);
    ASSERT_TRUE(g.PreloadFile(bad));
    QTest::qWait(300);
    EXPECT_FALSE(RenderFile(g, bad));
    EXPECT_FALSE(g.LastError().isEmpty());
    ASSERT_TRUE(g.PreloadFile(bad));
    ASSERT_TRUE(RenderFile(g, avi)) << g.LastError().toStdString();
    EXPECT_TRUE(g.LastError().isEmpty()) << g.LastError().toStdString();
    ASSERT_TRUE(g.Play());
    EXPECT_EQ(g.State(), 3);
    QTest::qWait(200);
    EXPECT_EQ(errors.count(), 0) << "errors of a dropped preload are not reported";
  }
  {
    // A file replaced after the preload is opened afresh.
    const QString changing = dir.filePath("changing.avi");
    ASSERT_TRUE(QFile::copy(avi, changing));
    TMediaGraph g;
    ASSERT_TRUE(g.PreloadFile(changing));
    QTest::qWait(300);
    ASSERT_TRUE(QFile::remove(changing));
    ASSERT_TRUE(QFile::copy(Media::Get().File("avi", 4), changing));
    ASSERT_TRUE(RenderFile(g, changing)) << g.LastError().toStdString();
    EXPECT_TRUE(Near(g.Duration(), 4 * kSecond, kSecond / 5)) << g.Duration();
    g.CancelPreload(); // nothing left to drop: harmless
    EXPECT_EQ(g.State(), 1);
  }
}

// Right after a seek by re-opening, the position is the one sought, also
// before the re-opened sinks have started to run (asked at once, no wait).
TEST_P(UnseekableRealMedia, PositionRightAfterAReopenIsTheNewOne) {
  const QString file = Media::Get().RealMedia(GetParam());
  ASSERT_FALSE(file.isEmpty()) << "ffmpeg could not write the .rm file";
  for (const bool playing : {true, false}) {
    TMediaGraph g;
    ASSERT_TRUE(RenderFile(g, file)) << g.LastError().toStdString();
    ASSERT_TRUE(playing ? g.Play() : g.Pause());
    ASSERT_TRUE(g.SetPositions(2 * kSecond, g.StopPosition()));
    EXPECT_GE(g.CurrentPosition(), 2 * kSecond - kSecond / 10) << "playing " << playing;
    if (!playing) {
      ASSERT_TRUE(g.Play());
      EXPECT_GE(g.CurrentPosition(), 2 * kSecond - kSecond / 10) << "just resumed";
    }
    QTest::qWait(300);
    EXPECT_GE(g.CurrentPosition(), 2 * kSecond + kSecond / 10) << "runs on from there";
  }
}

// A seek the decoder takes long to do (the synthesiser renders its way from
// the start to the target) is slow, not stuck: however short the bounds, it
// ends at its target and plays on from there, never at the start.
TEST_F(MediaGraphTest, SlowSeekLandsAtItsTarget) {
  if (!testsupport::MidiPlays())
    GTEST_SKIP() << "no MIDI synthesiser";
  QTemporaryDir dir;
  const QString file = dir.filePath("long.mid");
  ASSERT_TRUE(testsupport::MakeMidiFile(file, 10));
  for (const bool playing : {true, false}) {
    SCOPED_TRACE(playing ? "playing" : "paused");
    TMediaGraph g;
    g.SetTimeouts(1000, 300); // far shorter than the seek
    QSignalSpy errors(&g, &TMediaGraph::GraphError);
    ASSERT_TRUE(RenderFile(g, file)) << g.LastError().toStdString();
    ASSERT_TRUE(Near(g.Duration(), 600 * kSecond, 5 * kSecond)) << g.Duration();
    ASSERT_TRUE(playing ? g.Play() : g.Pause());
    const TMediaTime target = 590 * kSecond;
    ASSERT_TRUE(g.SetPositions(target, g.StopPosition()));
    EXPECT_TRUE(g.Seeking());
    bool heldTarget = true;
    ASSERT_TRUE(WaitFor(
        [&] {
          heldTarget = heldTarget && g.CurrentPosition() >= target - kSecond / 10;
          return !g.Busy();
        },
        120000));
    EXPECT_TRUE(heldTarget) << "the position shown stays at the target while it seeks";
    EXPECT_FALSE(g.Seeking());
    EXPECT_EQ(g.State(), playing ? 3 : 2);
    EXPECT_GE(g.CurrentPosition(), target - kSecond / 10) << g.CurrentPosition();
    if (playing) {
      ASSERT_TRUE(WaitFor([&] { return g.CurrentPosition() >= target + kSecond / 5; }, 5000))
          << "plays on from the target: " << g.CurrentPosition();
    }
    EXPECT_EQ(errors.count(), 0);
  }
}

// The re-open itself fails (the file went away): in bounded time the graph
// is usable again (back at the start, or the error told), never stuck.
TEST_F(MediaGraphTest, FailedReopenDoesNotWedge) {
  QTemporaryDir dir;
  const QString file = dir.filePath("gone.rm");
  ASSERT_TRUE(QFile::copy(Media::Get().RealMedia(false), file));
  TMediaGraph g;
  g.SetTimeouts(3000, 1000);
  QSignalSpy errors(&g, &TMediaGraph::GraphError);
  ASSERT_TRUE(RenderFile(g, file));
  ASSERT_TRUE(g.Play());
  ASSERT_TRUE(QFile::remove(file));
  QElapsedTimer t;
  t.start();
  EXPECT_TRUE(g.SetPositions(2 * kSecond, g.StopPosition()));
  EXPECT_LT(t.elapsed(), 200) << "the seek does not wait";
  ASSERT_TRUE(WaitFor([&] { return !g.Busy(); }, 10000));
  EXPECT_TRUE(errors.count() > 0 || g.CurrentPosition() < kSecond);
  EXPECT_GE(g.State(), 1);
  g.SetActive(false);
  EXPECT_EQ(g.State(), 0);
}

// With the sound server's sink (a null sink of the PulseAudio daemon that
// test.sh runs): after a seek the end still comes, once per seek pattern,
// and a next medium opens and plays.
TEST_P(UnseekableRealMedia, EndComesAfterASeekWithASoundServer) {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.isEmpty() || !QFileInfo::exists(QString::fromUtf8(runtime) + "/pulse/native"))
    GTEST_SKIP() << "no PulseAudio server (test.sh starts one)";
  const QString file = Media::Get().RealMedia(GetParam());
  ASSERT_FALSE(file.isEmpty());
  const QByteArray keep = qgetenv("VIDORA_AUDIO_SINK");
  qunsetenv("VIDORA_AUDIO_SINK");
  TMediaGraph g;
  qputenv("VIDORA_AUDIO_SINK", keep);
  QSignalSpy complete(&g, &TMediaGraph::GraphComplete);
  const struct {
    TMediaTime first, second; // second < 0: one seek only
  } cases[] = {{kSecond, -1}, {2 * kSecond, kSecond / 2}, {kSecond / 2, 2 * kSecond}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "seek to " << c.first << " then " << c.second);
    complete.clear();
    ASSERT_TRUE(RenderFile(g, file)) << g.LastError().toStdString();
    ASSERT_TRUE(g.Play());
    QTest::qWait(200);
    ASSERT_TRUE(g.SetPositions(c.first, g.StopPosition()));
    if (c.second >= 0) {
      QTest::qWait(300);
      ASSERT_TRUE(g.SetPositions(c.second, g.StopPosition()));
    }
    EXPECT_TRUE(WaitFor([&] { return complete.count() > 0; }, 8000)) << "no end after the seek";
    EXPECT_EQ(g.State(), 3);
  }
  // The next medium after such an end plays (as the player's list goes on).
  ASSERT_TRUE(RenderFile(g, Media::Get().File("wav", 1)));
  ASSERT_TRUE(g.Play());
  EXPECT_TRUE(WaitFor([&] { return complete.count() > 1; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Rm, UnseekableRealMedia, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "WithAudio" : "VideoOnly"; });

} // namespace
