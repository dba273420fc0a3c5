// The picture's shape and turn on the real playbin, read from the frames
// that reach the sink: a file of four coloured quadrants tells the turn, the
// frame's size the shape.
#include "MediaTestSupport.h"
#include "TMediaGraph.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gst/gst.h>
#include <gtest/gtest.h>

using testsupport::QuadrantColours;
using testsupport::RenderFile;
using testsupport::WaitFor;

namespace {

class MediaGraphPicture : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    qputenv("VIDORA_AUDIO_SINK", "fakesink sync=true");
    dir = new QTemporaryDir;
    // Stored square, shown 3:2: its pixels are half as wide again as tall.
    wide = dir->filePath("wide.mkv");
    plain = dir->filePath("plain.avi");
    made = testsupport::MakeQuadrantFile(wide, {240, 240}, "3/2") &&
           testsupport::MakeQuadrantFile(plain, {320, 240});
  }
  static void TearDownTestSuite() { delete dir; }
  void SetUp() override { ASSERT_TRUE(made) << "the test media could not be made"; }

  // Waits for frames of that size and those quadrant colours.
  static ::testing::AssertionResult Shows(TMediaGraph &g, const QSize &size,
                                          const QString &colours) {
    if (WaitFor(
            [&] {
              const QImage f = g.CurrentFrame();
              return f.size() == size && QuadrantColours(f) == colours;
            },
            5000))
      return ::testing::AssertionSuccess();
    const QImage f = g.CurrentFrame();
    return ::testing::AssertionFailure()
           << "got " << f.width() << "x" << f.height() << " " << QuadrantColours(f).toStdString()
           << ", wanted " << size.width() << "x" << size.height() << " " << colours.toStdString();
  }
  static inline QTemporaryDir *dir = nullptr;
  static inline QString wide, plain;
  static inline bool made = false;
};

// While the medium plays: each shape, then each turn (the aspect being the
// turned picture's), then back to the picture as it comes.
TEST_F(MediaGraphPicture, ShapesAndTurnsWhilePlaying) {
  TMediaGraph g;
  QSignalSpy errors(&g, &TMediaGraph::GraphError);
  g.SetShownSize({400, 400});
  ASSERT_TRUE(RenderFile(g, wide)) << g.LastError().toStdString();
  ASSERT_TRUE(g.Play());
  using A = TPictureAspect;
  const struct {
    A aspect;
    int turns;
    QSize shown, size;
    const char *colours;
  } cases[] = {
      {A::Own, 0, {400, 400}, {400, 267}, "RGBW"}, // 3:2, its pixel aspect honoured
      {A::Ratio4x3, 0, {400, 400}, {400, 300}, "RGBW"},
      {A::Ratio16x9, 0, {400, 400}, {400, 225}, "RGBW"},
      {A::Fill, 0, {400, 400}, {400, 400}, "RGBW"},
      {A::Ratio4x3, 0, {300, 400}, {300, 225}, "RGBW"}, // narrower than tall
      {A::Own, 1, {400, 400}, {267, 400}, "BRWG"},      // clockwise: the left side on top
      {A::Own, 2, {400, 400}, {400, 267}, "WBGR"},
      {A::Own, 3, {400, 400}, {267, 400}, "GWRB"},
      {A::Own, 1, {640, 360}, {240, 360}, "BRWG"}, // fitted by its turned size
      {A::Ratio4x3, 1, {640, 360}, {480, 360}, "BRWG"},
      {A::Fill, 3, {640, 360}, {640, 360}, "GWRB"},
      {A::Own, 0, {640, 360}, {540, 360}, "RGBW"}, // the turner taken out again
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << "aspect " << int(c.aspect) << " turns " << c.turns
                                      << " in " << c.shown.width() << "x" << c.shown.height());
    g.SetShownSize(c.shown);
    g.SetPicture(c.aspect, c.turns);
    EXPECT_TRUE(Shows(g, c.size, c.colours));
    EXPECT_EQ(g.State(), TMediaGraph::gsPlaying);
  }
  EXPECT_EQ(errors.count(), 0);
}

// A paused picture shows a new shape and turn at once, where it was; the
// next medium comes as it is, and turns again.
TEST_F(MediaGraphPicture, PausedPictureAndTheNextMedium) {
  constexpr TMediaTime kSecond = 10'000'000;
  TMediaGraph g;
  g.SetShownSize({400, 400});
  ASSERT_TRUE(RenderFile(g, wide)) << g.LastError().toStdString();
  ASSERT_TRUE(g.Pause());
  ASSERT_TRUE(g.SetPositions(2 * kSecond, g.StopPosition()));
  ASSERT_TRUE(WaitFor([&] { return !g.Busy(); }, 8000));
  const TMediaTime at = g.CurrentPosition();
  g.SetPicture(TPictureAspect::Fill, 1);
  EXPECT_TRUE(Shows(g, {400, 400}, "BRWG"));
  ASSERT_TRUE(WaitFor([&] { return !g.Busy(); }, 8000));
  EXPECT_EQ(g.State(), TMediaGraph::gsPaused);
  EXPECT_NEAR(double(g.CurrentPosition()), double(at), double(kSecond) / 25);
  g.SetPicture(TPictureAspect::Fill, 0);
  EXPECT_TRUE(Shows(g, {400, 400}, "RGBW")) << "turned back while paused";
  g.SetPicture(TPictureAspect::Ratio16x9, 3);

  ASSERT_TRUE(RenderFile(g, plain)) << g.LastError().toStdString();
  EXPECT_TRUE(Shows(g, {400, 300}, "RGBW")) << "the next medium as it comes";
  ASSERT_TRUE(g.Play());
  g.SetPicture(TPictureAspect::Own, 2);
  EXPECT_TRUE(Shows(g, {400, 300}, "WBGR"));
}

} // namespace
