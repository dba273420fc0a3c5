// The playback rate and frame steps on the real playbin, checked by the
// positions the graph reports (audio into a fakesink that keeps time).
#include "MediaTestSupport.h"
#include "Mp4Chapters.h"
#include "TMediaGraph.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

using testsupport::RenderFile;
using testsupport::WaitFor;

namespace {

constexpr TMediaTime kSecond = 10'000'000;
constexpr TMediaTime kFrame = kSecond / 25; // the test files' frame rate

class MediaGraphExtras : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
    dir = new QTemporaryDir;
    video = dir->filePath("v.mp4");
    audio = dir->filePath("a.wav");
    made =
        testsupport::MakeMediaFile(video, "mp4", 4) && testsupport::MakeMediaFile(audio, "wav", 2);
  }
  static void TearDownTestSuite() { delete dir; }
  void SetUp() override { ASSERT_TRUE(made) << "the test media could not be made"; }

  // How much media time passes per clock time while the graph plays: the
  // position runs by the pipeline's clock, so a busy machine that polls
  // late sees both grow alike.
  static double MeasuredRate(TMediaGraph &g, TMediaTime span = kSecond / 2) {
    EXPECT_TRUE(WaitFor([&] { return !g.Busy(); }, 8000));
    const TMediaTime from = g.CurrentPosition();
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(WaitFor([&] { return g.CurrentPosition() >= from + span; }, 8000));
    const double media = double(g.CurrentPosition() - from) / 10'000.0; // ms
    return media / double(qMax<qint64>(1, clock.elapsed()));
  }

  static inline QTemporaryDir *dir = nullptr;
  static inline QString video, audio;
  static inline bool made = false;
};

TEST_F(MediaGraphExtras, RateScalesPlaybackThroughSeeksEndsAndMedia) {
  TMediaGraph g;
  QSignalSpy complete(&g, &TMediaGraph::GraphComplete);
  ASSERT_TRUE(RenderFile(g, video));
  ASSERT_TRUE(g.Play());
  g.SetRate(2.0);
  EXPECT_EQ(g.Rate(), 2.0);
  EXPECT_GT(MeasuredRate(g), 1.4);
  // A seek keeps the rate.
  ASSERT_TRUE(g.SetPositions(kSecond, g.StopPosition()));
  EXPECT_GT(MeasuredRate(g), 1.4) << "after a seek";
  // The end comes as at normal speed.
  ASSERT_TRUE(WaitFor([&] { return complete.count() > 0; }, 8000));

  // The next medium plays at the same rate; slow is slow.
  ASSERT_TRUE(RenderFile(g, audio));
  ASSERT_TRUE(g.Play());
  EXPECT_EQ(g.Rate(), 2.0);
  EXPECT_GT(MeasuredRate(g), 1.4) << "kept for the next medium";
  g.SetRate(0.5);
  EXPECT_LT(MeasuredRate(g, kSecond / 4), 0.75);
  g.SetRate(1.0);
  const double normal = MeasuredRate(g, kSecond / 4);
  EXPECT_GT(normal, 0.75);
  EXPECT_LT(normal, 1.3);
}

// A medium without an index (RealMedia as ffmpeg writes it, with sound)
// seeks by re-opening: the rate chosen applies by a re-open where it stands,
// goes on after each re-open that seeks, and the next medium has it too.
TEST_F(MediaGraphExtras, RateCarriesOverAReopen) {
  const QString file = dir->filePath("noindex.rm");
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=duration=8:size=320x240:rate=25", "-f", "lavfi", "-i",
                          "sine=duration=8", "-c:a", "ac3", "-c:v", "rv10", "-f", "rm", file});
  ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << "ffmpeg wrote no .rm";
  TMediaGraph g;
  QSignalSpy complete(&g, &TMediaGraph::GraphComplete);
  ASSERT_TRUE(RenderFile(g, file));
  ASSERT_TRUE(g.Play());
  g.SetRate(2.0);
  EXPECT_GT(MeasuredRate(g), 1.4) << "from where it stood";
  const struct {
    TMediaTime to;
    const char *what;
  } seeks[] = {{3 * kSecond, "after a re-open forward"}, {kSecond, "after a re-open back"}};
  for (const auto &seek : seeks) {
    ASSERT_TRUE(g.SetPositions(seek.to, g.StopPosition()));
    ASSERT_TRUE(WaitFor([&] { return !g.Busy(); }, 8000));
    EXPECT_GE(g.CurrentPosition(), seek.to - kSecond / 10) << seek.what;
    EXPECT_GT(MeasuredRate(g), 1.4) << seek.what;
  }
  g.SetRate(1.0);
  const double normal = MeasuredRate(g, kSecond / 4);
  EXPECT_GT(normal, 0.75);
  EXPECT_LT(normal, 1.3);
  g.SetRate(0.5);
  EXPECT_LT(MeasuredRate(g, kSecond / 4), 0.75);
  // A medium opened at a rate plays at it from its start.
  g.SetRate(2.0);
  ASSERT_TRUE(RenderFile(g, file));
  ASSERT_TRUE(g.Play());
  EXPECT_GT(MeasuredRate(g), 1.4) << "the next medium";
  ASSERT_TRUE(WaitFor([&] { return complete.count() > 0; }, 8000)) << "the end comes";
}

TEST_F(MediaGraphExtras, FrameStepsWhilePaused) {
  TMediaGraph g;
  QSignalSpy stepped(&g, &TMediaGraph::FrameStepped);
  ASSERT_TRUE(RenderFile(g, video));
  ASSERT_TRUE(g.Play());
  EXPECT_FALSE(g.StepFrame(true)) << "not while playing";
  ASSERT_TRUE(g.Pause());
  ASSERT_TRUE(g.SetPositions(kSecond, g.StopPosition()));
  ASSERT_TRUE(WaitFor([&] { return !g.Busy(); }, 8000));
  const TMediaTime start = g.CurrentPosition();

  const struct {
    bool forward;
    TMediaTime expected;
  } steps[] = {{true, start + kFrame},
               {true, start + 2 * kFrame},
               {false, start + kFrame},
               {false, start},
               {true, start + kFrame}};
  for (const auto &s : steps) {
    const int before = stepped.count();
    ASSERT_TRUE(g.StepFrame(s.forward));
    ASSERT_TRUE(WaitFor([&] { return stepped.count() > before && !g.Busy(); }, 8000));
    EXPECT_NEAR(double(g.CurrentPosition()), double(s.expected), double(kFrame) / 4)
        << (s.forward ? "forward" : "back");
    EXPECT_EQ(g.State(), 2) << "still paused";
  }
  // The graph plays on from the stepped frame.
  ASSERT_TRUE(g.Play());
  EXPECT_TRUE(WaitFor([&] { return g.CurrentPosition() > start + 5 * kFrame; }, 8000));
}

TEST_F(MediaGraphExtras, NothingToStepWithoutAPicture) {
  TMediaGraph g;
  ASSERT_TRUE(RenderFile(g, audio));
  ASSERT_TRUE(g.Pause());
  ASSERT_TRUE(WaitFor([&] { return !g.Busy(); }, 8000));
  EXPECT_FALSE(g.StepFrame(true));
  EXPECT_FALSE(g.StepFrame(false));
}

// The chapters testsupport::MakeChapterFile writes.
const QList<TChapter> kChapters = {
    {0, QStringLiteral("开头")}, {2 * kSecond, "Middle"}, {4 * kSecond, "End"}};

// GStreamer announces Matroska's chapters; MP4's come from our own reading.
TEST_F(MediaGraphExtras, ChaptersOfMatroskaAndMp4) {
  const struct {
    const char *name;
    bool chapters;
  } files[] = {{"c.mkv", true}, {"c.mp4", true}, {"plain.mp4", false}};
  for (const auto &f : files) {
    const QString path = dir->filePath(QString::fromLatin1(f.name));
    if (f.chapters) {
      ASSERT_TRUE(testsupport::MakeChapterFile(path)) << f.name;
    } else {
      ASSERT_TRUE(QFile::copy(video, path));
    }
    TMediaGraph g;
    ASSERT_TRUE(RenderFile(g, path)) << f.name;
    if (f.chapters) {
      ASSERT_TRUE(WaitFor([&] { return !g.Chapters().isEmpty(); }, 5000)) << f.name;
    }
    EXPECT_EQ(g.Chapters(), f.chapters ? kChapters : QList<TChapter>()) << f.name;
    // They go with the medium.
    QSignalSpy changed(&g, &TMediaGraph::ChaptersChanged);
    ASSERT_TRUE(RenderFile(g, audio));
    EXPECT_TRUE(g.Chapters().isEmpty());
    EXPECT_EQ(changed.count() > 0, f.chapters) << f.name;
  }
}

// The chapter list box read by hand: well-formed, both versions, and cut
// or lying lists that must not read past the data.
TEST(Mp4Chapters, ListsOfBothVersionsAndBrokenOnes) {
  auto box = [](const char *type, const QByteArray &body) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(body.size() + 8), out.data());
    return out + type + body;
  };
  auto entry = [](quint64 start, const QByteArray &title) {
    QByteArray out(8, '\0');
    qToBigEndian<quint64>(start, out.data());
    return out + char(title.size()) + title;
  };
  const QByteArray entries = entry(0, "开头") + entry(20000000, "B");
  const QByteArray v1 = QByteArray("\x01\0\0\0", 4) + QByteArray(4, '\0') + char(2) + entries;
  const QByteArray v0 = QByteArray("\0\0\0\0", 4) + char(2) + entries;
  const QList<TChapter> two = {{0, QStringLiteral("开头")}, {2 * kSecond, "B"}};
  const struct {
    const char *name;
    QByteArray moov;
    QList<TChapter> expected;
  } cases[] = {
      {"version 1", box("mvhd", QByteArray(100, '\0')) + box("udta", box("chpl", v1)), two},
      {"version 0", box("udta", box("meta", "x") + box("chpl", v0)), two},
      {"no list", box("udta", box("meta", "x")), {}},
      {"no udta", box("trak", box("chpl", v1)), {}},
      {"count beyond the box", box("udta", box("chpl", v1.left(v1.size() - 3))), {}},
      {"box beyond its parent", box("udta", box("chpl", v1)).left(20), {}},
      {"empty", {}, {}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ParseMp4Chapters(c.moov), c.expected) << c.name;
  EXPECT_TRUE(ReadMp4Chapters("/nonexistent/x.mp4").isEmpty());
}

// The machine's decoders come first and fall back to software ones when
// they refuse, with no error seen; switched off, they are not even tried.
TEST_F(MediaGraphExtras, RefusedHardwareDecoderFallsBackToSoftware) {
  ASSERT_TRUE(testsupport::RegisterRefusingDecoder());
  for (bool hardware : {true, false}) {
    const int before = testsupport::DecoderRefusals();
    TMediaGraph g;
    g.SetHardwareDecoding(hardware);
    QSignalSpy errors(&g, &TMediaGraph::GraphError);
    ASSERT_TRUE(RenderFile(g, video)) << hardware;
    ASSERT_TRUE(g.Play());
    ASSERT_TRUE(WaitFor([&] { return g.CurrentPosition() > kSecond / 2; }, 8000)) << hardware;
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(testsupport::DecoderRefusals() > before, hardware)
        << "tried first exactly when allowed";
    EXPECT_TRUE(g.VideoDecoder().contains("264")) << g.VideoDecoder().toStdString();
    EXPECT_FALSE(g.VideoDecoder().contains("Refusing"));
  }
}

} // namespace
