// The playback rate and frame steps on the real playbin, checked by the
// positions the graph reports (audio into a fakesink that keeps time).
#include "MediaTestSupport.h"
#include "TMediaGraph.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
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

} // namespace
