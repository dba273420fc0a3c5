// The encoder adapter Tools/producer and the RealMedia seek index, with real
// ffmpeg, ffprobe and GStreamer.
#include "CompressorTestSupport.h"
#include "TestSupport.h"
#include "UEncodeCommand.h"
#include "URmIndex.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gst/gst.h>
#include <gtest/gtest.h>

using namespace compressortest;

namespace {

// Source files shared by the tests of this binary (made once, they take time).
class ProducerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Dir = new QTemporaryDir();
    Avi = Dir->filePath("Recording 01.AVI");
    ASSERT_TRUE(MakeVideo(Avi, "avi", 6));
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  static inline QTemporaryDir *Dir = nullptr;
  static inline QString Avi;
  QTemporaryDir Work;
};

// ffmpeg's own output, without the index the adapter adds.
QString EncodeWithoutIndex(const QString &source, const QString &target) {
  QStringList args;
  for (const auto &a : producer::FfmpegArguments(source.toStdString(), target.toStdString()))
    args << QString::fromStdString(a);
  const TRun run = RunProgram(QStringLiteral("ffmpeg"), args);
  return run.NormalExit && run.ExitCode == 0 ? target : QString();
}

// Pauses a GStreamer player on file, seeks to seconds and reports whether the
// seek was taken and where the player stands afterwards (-1 when it did not
// settle). Bounded waits: an unindexed file must not hang the test.
bool SeekWithGStreamer(const QString &file, double seconds, double &position) {
  static const bool initialised = (gst_init(nullptr, nullptr), true);
  (void)initialised;
  position = -1;
  gchar *uri = gst_filename_to_uri(QFile::encodeName(file).constData(), nullptr);
  GstElement *player = gst_element_factory_make("playbin", nullptr);
  g_object_set(player, "uri", uri, "video-sink", gst_element_factory_make("fakesink", nullptr),
               "audio-sink", gst_element_factory_make("fakesink", nullptr), nullptr);
  g_free(uri);
  GstBus *bus = gst_element_get_bus(player);
  auto settled = [bus] {
    GstMessage *m = gst_bus_timed_pop_filtered(
        bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
    const bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_ASYNC_DONE;
    if (m)
      gst_message_unref(m);
    return ok;
  };
  gst_element_set_state(player, GST_STATE_PAUSED);
  bool taken = false;
  if (settled()) {
    taken = gst_element_seek_simple(player, GST_FORMAT_TIME,
                                    GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                    gint64(seconds * GST_SECOND));
    gint64 pos = -1;
    if (taken && settled() && gst_element_query_position(player, GST_FORMAT_TIME, &pos))
      position = double(pos) / GST_SECOND;
  }
  gst_element_set_state(player, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(player);
  return taken;
}

// Plays file with a real sound sink (its buffering makes the demuxer read far
// ahead, as on a desktop), seeks to each of targets in turn gapMs apart and
// plays on to the end. Returns the furthest position reached after the last
// seek when the end came, -1 when it did not come within a bounded wait.
// The furthest position played after the seeks, -1 on an error; ended tells
// whether the end of the stream came (not a time-out).
double PositionAtEndAfterSeeks(const QString &file, const QList<double> &targets, int gapMs,
                               bool &ended) {
  ended = false;
  static const bool initialised = (gst_init(nullptr, nullptr), true);
  (void)initialised;
  gchar *uri = gst_filename_to_uri(QFile::encodeName(file).constData(), nullptr);
  GstElement *player = gst_element_factory_make("playbin", nullptr);
  GstElement *video = gst_element_factory_make("fakesink", nullptr);
  g_object_set(video, "sync", TRUE, nullptr);
  g_object_set(player, "uri", uri, "video-sink", video, "audio-sink",
               gst_element_factory_make("pulsesink", nullptr), nullptr);
  g_free(uri);
  GstBus *bus = gst_element_get_bus(player);
  double furthest = -1;
  gst_element_set_state(player, GST_STATE_PLAYING);
  GstMessage *m = gst_bus_timed_pop_filtered(
      bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
  const bool started = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_ASYNC_DONE;
  if (m)
    gst_message_unref(m);
  if (started) {
    for (const double t : targets) {
      g_usleep(gulong(gapMs) * 1000);
      gst_element_seek_simple(player, GST_FORMAT_TIME,
                              GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                              gint64(t * GST_SECOND));
    }
    // Bounds only, generous for a loaded machine: the end is what counts.
    // A run whose position stands still for 15 s has stalled.
    int stillSince = 0;
    for (int waited = 0; waited < 60000 && waited - stillSince < 15000; waited += 50) {
      m = gst_bus_timed_pop_filtered(bus, 50 * GST_MSECOND,
                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
      gint64 pos = -1;
      if (gst_element_query_position(player, GST_FORMAT_TIME, &pos) && pos > 0 &&
          double(pos) / GST_SECOND > furthest) {
        furthest = double(pos) / GST_SECOND;
        stillSince = waited;
      }
      if (m) {
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR)
          furthest = -1;
        ended = GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
        gst_message_unref(m);
        break;
      }
    }
  }
  gst_element_set_state(player, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(player);
  return furthest;
}

bool HaveSoundServer() {
  return RunProgram(QStringLiteral("pactl"), {QStringLiteral("info")}, 5000).ExitCode == 0;
}

QStringList ProgressValues(const QByteArray &out) {
  QStringList values;
  for (const QByteArray &line : out.split('\n')) {
    if (line.startsWith("PROGRESS "))
      values << QString::fromLatin1(line.mid(9));
  }
  return values;
}

} // namespace

TEST_F(ProducerTest, WritesSeekableRealMediaWithProgress) {
  const QString target = Work.filePath("Out Put.rm");
  const TRun run = RunProgram(ProducerPath(), {"-i", Avi, "-o", target});
  ASSERT_TRUE(run.NormalExit) << run.Err.constData();
  ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
  EXPECT_EQ(OtherFiles(Work.path(), {"Out Put.rm"}), QStringList());

  const TProbe source = Probe(Avi);
  const TProbe out = Probe(target);
  ASSERT_TRUE(out.Ok);
  EXPECT_EQ(out.Format, "rm");
  EXPECT_EQ(out.VideoCodec, "rv20");
  EXPECT_NEAR(out.Duration, source.Duration, 0.5);
  // A new file's usual mode, not the temporary file's 0600.
  EXPECT_TRUE(QFileInfo(target).permissions() & QFileDevice::ReadOther);

  // Progress lines count up and end with 100 once the file is in place.
  const QStringList values = ProgressValues(run.Out);
  ASSERT_FALSE(values.isEmpty());
  EXPECT_EQ(values.first(), "0");
  EXPECT_EQ(values.last(), "100");
  for (int i = 1; i < values.size(); ++i)
    EXPECT_LT(values[i - 1].toInt(), values[i].toInt());

  // The index makes GStreamer's demuxer seek; ffmpeg's bare output does not.
  double position = -1;
  EXPECT_TRUE(SeekWithGStreamer(target, 3.0, position));
  EXPECT_NEAR(position, 3.0, 0.6);
  const QString bare = EncodeWithoutIndex(Avi, Work.filePath("bare.rm"));
  ASSERT_FALSE(bare.isEmpty());
  EXPECT_FALSE(SeekWithGStreamer(bare, 3.0, position));
}

TEST_F(ProducerTest, IndexPointsAtKeyPacketsAndKeepsTheFileReadable) {
  const QString bare = EncodeWithoutIndex(Avi, Work.filePath("bare.rm"));
  ASSERT_FALSE(bare.isEmpty());
  const QString file = Work.filePath("indexed.rm");
  ASSERT_TRUE(QFile::copy(bare, file));

  std::string message;
  const auto streams = rmindex::ScanIndex(file.toStdString(), message);
  ASSERT_EQ(streams.size(), 2u) << message;
  const QByteArray bytes = testsupport::ReadFile(file);
  for (const auto &s : streams) {
    ASSERT_FALSE(s.Entries.empty());
    EXPECT_EQ(s.Entries.front().Timestamp, 0u);
    for (size_t i = 0; i < s.Entries.size(); ++i) {
      const auto &e = s.Entries[i];
      // Each entry names a key packet of its own stream with its time stamp.
      const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + e.Offset;
      EXPECT_EQ((p[4] << 8) | p[5], s.StreamNumber);
      EXPECT_EQ(quint32((p[6] << 24) | (p[7] << 16) | (p[8] << 8) | p[9]), e.Timestamp);
      EXPECT_TRUE(p[11] & 2);
      if (i > 0) {
        EXPECT_GT(e.Timestamp, s.Entries[i - 1].Timestamp);
      }
    }
  }

  ASSERT_EQ(rmindex::AddIndex(file.toStdString(), message), rmindex::TIndexResult::Indexed)
      << message;
  EXPECT_EQ(rmindex::AddIndex(file.toStdString(), message), rmindex::TIndexResult::Skipped);
  EXPECT_EQ(message, "already indexed");

  // ffmpeg reads every packet of the indexed file as of the bare one.
  auto packets = [](const QString &f) {
    return RunProgram("ffprobe", {"-v", "error", "-count_packets", "-show_entries",
                                  "stream=nb_read_packets", "-of", "csv=p=0", f})
        .Out.trimmed();
  };
  EXPECT_EQ(packets(file), packets(bare));
  EXPECT_NEAR(Probe(file).Duration, Probe(bare).Duration, 0.01);
}

// A short output played to its end after a run of seeks, the last ones into
// its final seconds: the end must be the real end, not a packet count the
// demuxer ran past while seeking.
TEST_F(ProducerTest, ShortOutputPlaysToItsEndAfterSeeksNearTheEnd) {
  if (!HaveSoundServer())
    GTEST_SKIP() << "no sound server";
  const QString target = Work.filePath("short.rm");
  const TRun run = RunProgram(ProducerPath(), {"-i", Avi, "-o", target});
  ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
  const double duration = Probe(target).Duration;
  ASSERT_GT(duration, 5.5);
  const struct {
    QList<double> Targets;
    int GapMs;
  } cases[] = {
      {{1, 2, 3, 4, 5}, 300}, {{2, 3, 4}, 300}, {{1, 2, 3, 4, 5.5}, 300},
      {{3, 4.5}, 100},        {{4.5, 5.2}, 50},
  };
  for (const auto &c : cases) {
    std::string seeks;
    for (const double t : c.Targets)
      seeks += std::to_string(t) + " ";
    // On a loaded machine the sound sink now and then stalls after a flush
    // near the end and no end comes at all: that run says nothing about the
    // file, so it is played once more. A wrong end is never retried.
    bool ended = false;
    double furthest = PositionAtEndAfterSeeks(target, c.Targets, c.GapMs, ended);
    if (!ended && furthest >= 0)
      furthest = PositionAtEndAfterSeeks(target, c.Targets, c.GapMs, ended);
    EXPECT_TRUE(ended) << "seeks to " << seeks << ": no end of stream";
    EXPECT_GT(furthest, duration - 0.5) << "seeks to " << seeks;
  }
}

TEST_F(ProducerTest, IndexLeavesUnknownLayoutsAlone) {
  const QString bare = EncodeWithoutIndex(Avi, Work.filePath("bare.rm"));
  ASSERT_FALSE(bare.isEmpty());
  const QByteArray good = testsupport::ReadFile(bare);
  struct Case {
    const char *name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"not RealMedia", QByteArray("RIFF....AVI LIST").repeated(20)},
      {"cut in the middle of a packet", good.left(good.size() / 2)},
      {"trailing data of another kind", good + QByteArray("TAIL-DATA-XYZ")},
      {"empty", QByteArray()},
  };
  for (const Case &c : cases) {
    const QString file = Work.filePath("case.rm");
    ASSERT_TRUE(testsupport::WriteFile(file, c.bytes));
    std::string message;
    EXPECT_EQ(rmindex::AddIndex(file.toStdString(), message), rmindex::TIndexResult::Skipped)
        << c.name;
    EXPECT_EQ(testsupport::ReadFile(file), c.bytes) << c.name;
    QFile::remove(file);
  }
}

TEST_F(ProducerTest, FailureLeavesNoTargetAndKeepsAnOldOne) {
  const QString text = Work.filePath("notes.avi");
  ASSERT_TRUE(testsupport::WriteFile(text, "this is not a video\n"));
  const QString audio = Work.filePath("sound.wav");
  ASSERT_TRUE(testsupport::MakeMediaFile(audio, "wav", 1));
  struct Case {
    const char *name;
    QStringList args;
    QString target;
    int exitCode;
  };
  const QString target = Work.filePath("out.rm");
  const Case cases[] = {
      {"not a video", {"-i", text, "-o", target}, target, 3},
      {"audio only", {"-i", audio, "-o", target}, target, 3},
      {"missing source", {"-i", Work.filePath("none.avi"), "-o", target}, target, 1},
      {"target folder missing",
       {"-i", Avi, "-o", Work.filePath("no/such/out.rm")},
       Work.filePath("no/such/out.rm"),
       4},
      {"no target switch", {"-i", Avi}, QString(), 2},
      {"unknown switch", {"-i", Avi, "-o", target, "-x"}, target, 2},
  };
  for (const Case &c : cases) {
    QFile::remove(target);
    if (c.target == target) {
      ASSERT_TRUE(testsupport::WriteFile(target, "old target"));
    }
    const TRun run = RunProgram(ProducerPath(), c.args);
    EXPECT_TRUE(run.NormalExit) << c.name;
    EXPECT_EQ(run.ExitCode, c.exitCode) << c.name;
    if (c.target == target) {
      EXPECT_EQ(testsupport::ReadFile(target), "old target") << c.name;
    }
    EXPECT_EQ(OtherFiles(Work.path(), {"notes.avi", "sound.wav", "out.rm"}), QStringList())
        << c.name;
  }
}

TEST_F(ProducerTest, NamesAreFilesNotProtocolsOrOptions) {
  // Without the file: prefix ffmpeg would read "pipe:0.avi" from standard input.
  const QString source = Work.filePath("pipe:0.avi");
  ASSERT_TRUE(QFile::copy(Avi, source));
  const TRun run =
      RunProgram(ProducerPath(), {"-i", "pipe:0.avi", "-o", "-y.rm"}, 120000, Work.path());
  ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
  const TProbe out = Probe(Work.filePath("-y.rm"));
  EXPECT_EQ(out.Format, "rm");
  EXPECT_NEAR(out.Duration, Probe(Avi).Duration, 0.5);
}

TEST_F(ProducerTest, TargetNamesUpToTheLimitWork) {
  // 254 bytes, in three-byte characters: the temporary name must not be longer.
  const QString name = QString(83, QChar(u'视')) + QStringLiteral("ab.rm");
  ASSERT_EQ(QFile::encodeName(name).size(), 254);
  const TRun run = RunProgram(ProducerPath(), {"-i", Avi, "-o", Work.filePath(name)});
  ASSERT_EQ(run.ExitCode, 0) << run.Err.constData();
  EXPECT_EQ(Probe(Work.filePath(name)).Format, "rm");
  QFile::remove(Work.filePath(name));
}

TEST_F(ProducerTest, StopRemovesThePartialFileAndEndsFfmpeg) {
  const QString source = Work.filePath("long.avi");
  ASSERT_TRUE(MakeVideo(source, "mpeg1", 40, 640, 480));
  const QString target = Work.filePath("long.rm");
  QProcess p;
  p.start(ProducerPath(), {"-i", source, "-o", target});
  ASSERT_TRUE(p.waitForStarted());
  // Wait until ffmpeg is encoding (a progress line beyond the first), then stop.
  QByteArray out;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        out += p.readAllStandardOutput();
        return ProgressValues(out).size() >= 2 || p.state() == QProcess::NotRunning;
      },
      60000));
  ASSERT_EQ(p.state(), QProcess::Running) << "encoding ended before it could be stopped";
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_NE(p.exitCode(), 0);
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_EQ(OtherFiles(Work.path(), {"long.avi"}), QStringList());
  // No ffmpeg of ours is left writing somewhere.
  EXPECT_TRUE(testsupport::WaitFor(
      [&] {
        for (const QString &d : QDir("/proc").entryList(QDir::Dirs)) {
          const QByteArray cmd = testsupport::ReadFile("/proc/" + d + "/cmdline");
          if (cmd.contains(QFile::encodeName(Work.path())) && cmd.startsWith("ffmpeg"))
            return false;
        }
        return true;
      },
      5000));
}
