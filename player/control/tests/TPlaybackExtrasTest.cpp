// The rate steps, the A-B range, the sync offsets and the picture's shape
// and turn over a scripted graph:
// what reaches the graph and what the info bar says.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

#include "FakePlaybackGraph.h"
#include "PlayerSettings.h"
#include "TPlayList.h"
#include "TPlaybackController.h"
#include "TPlaybackExtras.h"
#include "TestSupport.h"

namespace {

class Extras : public ::testing::Test {
protected:
  void SetUp() override {
    QObject::connect(&graph, &TPlaybackGraph::Opened, &c, &TPlaybackController::GraphOpened);
    file = dir.filePath("a.avi");
    ASSERT_TRUE(testsupport::WriteFile(file, "x"));
  }
  void PlayFile() {
    c.SetCurrentFile(file);
    c.Play();
    ASSERT_EQ(c.GraphState(), TPlaybackGraph::gsPlaying);
  }

  QTemporaryDir dir;
  QString file;
  FakeGraph graph;
  TPlayList list;
  PlayerSettings settings;
  QTimer timer;
  TPlaybackController c{graph, list, settings, timer};
  TPlaybackExtras x{graph, c, 5};
};

TEST_F(Extras, RateStepsAndBounds) {
  const struct {
    double from;
    void (TPlaybackExtras::*step)();
    double to;
  } cases[] = {
      {1.0, &TPlaybackExtras::FasterRate, 1.25}, {1.25, &TPlaybackExtras::FasterRate, 1.5},
      {2.0, &TPlaybackExtras::FasterRate, 2.0},  {1.0, &TPlaybackExtras::SlowerRate, 0.75},
      {0.5, &TPlaybackExtras::SlowerRate, 0.5},  {0.6, &TPlaybackExtras::FasterRate, 0.75},
      {0.6, &TPlaybackExtras::SlowerRate, 0.5},  {1.7, &TPlaybackExtras::NormalRate, 1.0},
  };
  for (const auto &k : cases) {
    graph.rate = k.from;
    (x.*k.step)();
    EXPECT_EQ(graph.rate, k.to) << "from " << k.from;
  }
  // Off the menu: brought into the bounds; not a number is ignored.
  x.SetRate(9);
  EXPECT_EQ(graph.rate, 2.0);
  x.SetRate(0.1);
  EXPECT_EQ(graph.rate, 0.5);
  x.SetRate(std::nan(""));
  EXPECT_EQ(graph.rate, 0.5);
  const struct {
    double rate;
    const char *text;
  } texts[] = {{0.5, "0.5×"}, {0.75, "0.75×"}, {1.0, "1.0×"}, {1.25, "1.25×"}, {2.0, "2.0×"}};
  for (const auto &t : texts)
    EXPECT_EQ(RateText(t.rate), QString::fromUtf8(t.text));
}

TEST_F(Extras, ABRangeRulesAndTheJumpBack) {
  EXPECT_FALSE(x.SetPointA()) << "nothing plays";
  PlayFile();
  graph.position = 2 * kSecond;
  ASSERT_TRUE(x.SetPointA());
  graph.position = kSecond;
  const TStatus before = x.SetPointB();
  EXPECT_EQ(before.Error(), StatusPointBBeforeA());
  graph.position = 2 * kSecond;
  EXPECT_FALSE(x.SetPointB()) << "B at A is no range";
  graph.position = 4 * kSecond;
  ASSERT_TRUE(x.SetPointB());
  EXPECT_EQ(x.InfoText(), "A-B 00:00:02-00:00:04");
  // At B the watch seeks back to A, while playing only.
  graph.position = 4 * kSecond + kSecond / 10;
  ASSERT_TRUE(testsupport::WaitFor([&] { return graph.position == 2 * kSecond; }, 2000));
  c.Pause();
  graph.position = 5 * kSecond;
  QTest::qWait(30);
  EXPECT_EQ(graph.position, 5 * kSecond) << "a paused file stays where it is";
  // A new A past B starts a new range.
  ASSERT_TRUE(x.SetPointA());
  EXPECT_FALSE(x.PointB().has_value());
  EXPECT_EQ(x.InfoText(), "A-B 00:00:05-");
  // The next medium starts without it.
  graph.Open(file);
  EXPECT_FALSE(x.PointA().has_value());
  EXPECT_EQ(x.InfoText(), "");
}

TEST_F(Extras, SyncOffsetsInStepsAndTheInfoText) {
  QSignalSpy changed(&x, &TPlaybackExtras::Changed);
  x.StepAudioOffset(3);
  x.StepSubtitleOffset(-1);
  EXPECT_EQ(graph.audioOffset, 3 * TPlaybackExtras::kSyncStep);
  EXPECT_EQ(graph.subtitleOffset, -TPlaybackExtras::kSyncStep);
  x.SetRate(1.5);
  EXPECT_EQ(x.InfoText(), "1.5×  音画同步 +0.3秒  字幕延迟 -0.1秒");
  x.ResetAudioOffset();
  EXPECT_EQ(graph.audioOffset, 0);
  EXPECT_EQ(changed.count(), 4);
  // A new medium is in sync again; the rate goes on.
  graph.Open(file);
  EXPECT_EQ(x.SubtitleOffset(), 0);
  EXPECT_EQ(x.InfoText(), "1.5×");
}

// Turns go round in both directions and come back to none; the shapes go
// round in the menu's order; both reach the graph together and start
// afresh with a new medium, while the rate goes on.
TEST_F(Extras, PictureShapeAndTurnPerMedium) {
  QSignalSpy changed(&x, &TPlaybackExtras::Changed);
  using A = TPictureAspect;
  const struct {
    std::function<void()> run;
    A aspect;
    int turns;
  } steps[] = {
      {[&] { x.Rotate(1); }, A::Own, 1},
      {[&] { x.Rotate(-1); }, A::Own, 0},
      {[&] { x.Rotate(-1); }, A::Own, 3},
      {[&] { x.Rotate(2); }, A::Own, 1},
      {[&] { x.NextAspect(); }, A::Ratio4x3, 1},
      {[&] { x.NextAspect(); }, A::Ratio16x9, 1},
      {[&] { x.NextAspect(); }, A::Fill, 1},
      {[&] { x.ResetRotation(); }, A::Fill, 0},
      {[&] { x.NextAspect(); }, A::Own, 0},
      {[&] { x.SetAspect(A::Ratio16x9); }, A::Ratio16x9, 0},
  };
  int step = 0;
  for (const auto &s : steps) {
    SCOPED_TRACE(step++);
    s.run();
    EXPECT_EQ(x.Aspect(), s.aspect);
    EXPECT_EQ(x.QuarterTurns(), s.turns);
    EXPECT_EQ(graph.aspect, s.aspect);
    EXPECT_EQ(graph.quarterTurns, s.turns);
  }
  EXPECT_EQ(changed.count(), 10);
  x.Rotate(4);
  x.SetAspect(A::Ratio16x9);
  x.ResetRotation();
  EXPECT_EQ(changed.count(), 10) << "nothing changed";

  x.SetRate(1.5);
  x.Rotate(1);
  graph.Open(file);
  EXPECT_EQ(x.Aspect(), A::Own);
  EXPECT_EQ(x.QuarterTurns(), 0);
  EXPECT_EQ(x.Rate(), 1.5);
}

} // namespace
