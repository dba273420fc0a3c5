// Decisions of the controller, the position bar and the volume bar.
#include <gtest/gtest.h>

#include "PlaybackRules.h"

namespace {

TEST(PlaybackRules, ActionsAndStatusByState) {
  EXPECT_EQ(StartActions(), (TPlayActions{false, false, false}));
  EXPECT_EQ(ActionsForState(gsUninitialised), (TPlayActions{true, false, false}));
  EXPECT_EQ(ActionsForState(gsStopped), (TPlayActions{true, false, false}));
  EXPECT_EQ(ActionsForState(gsPlaying), (TPlayActions{false, true, true}));
  EXPECT_EQ(ActionsForState(gsPaused), (TPlayActions{true, false, true}));
  EXPECT_EQ(StatusForState(gsPlaying), "播放");
  EXPECT_EQ(StatusForState(gsPaused), "暂停");
  EXPECT_EQ(StatusForState(gsStopped), "准备就绪");
  EXPECT_FALSE(StatusForState(gsUninitialised).has_value());
}

TEST(PlaybackRules, Title) {
  EXPECT_EQ(PlayTitle("/home/me/file.avi"), "Vidora---file.avi");
  EXPECT_EQ(PlayTitle("http://host/a/b.mp4"), "Vidora---http://host/a/b.mp4");
  EXPECT_EQ(PlayTitle("http://me:secret@host/b.mp4"), "Vidora---http://host/b.mp4");
  EXPECT_EQ(ShownName("https://me:secret@host:8443/b.mp4?x=1"), "https://host:8443/b.mp4?x=1");
}

TEST(PlaybackRules, TrackBarScale) {
  EXPECT_EQ(TrackTickStep(0), 1);
  EXPECT_EQ(TrackTickStep(30), 1);
  EXPECT_EQ(TrackTickStep(59), 1);
  EXPECT_EQ(TrackTickStep(60), 2);
  EXPECT_EQ(TrackTickStep(86399), 2879);
}

TEST(PlaybackRules, SeekTarget) {
  EXPECT_EQ(SeekTarget(5, 10, 100'000'000), 50'000'000);
  EXPECT_EQ(SeekTarget(1, 3, 100), 33);
  EXPECT_EQ(SeekTarget(2, 3, 100), 67);
  EXPECT_EQ(SeekTarget(10, 10, 7), 7);
  EXPECT_FALSE(SeekTarget(0, 0, 0).has_value()) << "a zero-length medium cannot be sought";
}

TEST(PlaybackRules, ClickAndHoverOnTheBar) {
  struct Case {
    int x, width, maximum;
    std::optional<int> pos;
    int64_t duration;
    std::optional<int64_t> hover;
  } cases[] = {
      {0, 104, 100, 0, 1000, 0},
      {50, 104, 100, 50, 1000, 500},
      {100, 104, 100, 100, 1000, 1000},
      {150, 104, 100, 100, 1000, 1000},              // clamped right
      {-20, 104, 100, 0, 1000, 0},                   // clamped left: no negative time
      {1, 7, 10, 3, 10, 3},                          // 1*10/3 = 3.33 -> 3; hover truncates
      {2, 7, 10, 7, 10, 6},                          // 6.67 rounds to 7
      {3, 4, 100, std::nullopt, 1000, std::nullopt}, // narrower than 5 px
      {0, 0, 100, std::nullopt, 1000, std::nullopt},
      {10, 104, 0, 0, 0, 0}, // zero-length medium
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ClickPosition(c.x, c.width, c.maximum), c.pos) << c.x << " in " << c.width;
    EXPECT_EQ(HoverTime(c.x, c.width, c.duration), c.hover) << c.x << " in " << c.width;
  }
  // A long medium on a wide bar does not overflow.
  EXPECT_EQ(HoverTime(1000, 1004, 864'000'000'000LL * 2), 864'000'000'000LL * 2);
}

TEST(PlaybackRules, Volume) {
  struct Case {
    int position, delta, expected;
  } cases[] = {{0, 120, 10},     {244, 120, 254}, {245, 120, 255}, {255, 120, 255}, {100, 0, 110},
               {255, -120, 245}, {11, -120, 1},   {10, -120, 0},   {0, -120, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(WheelVolume(c.position, c.delta), c.expected) << c.position << " " << c.delta;
  EXPECT_EQ(VolumeText(255), "音量：100%");
  EXPECT_EQ(VolumeText(128), "音量：50%");
  EXPECT_EQ(VolumeText(0), "音量：0%");
}

} // namespace

TEST(OpenUrl, WebAddress) {
  EXPECT_EQ(WebAddress("www.example.invalid"), "https://www.example.invalid");
  EXPECT_EQ(WebAddress("http://bbs.example.invalid/"), "http://bbs.example.invalid/");
  EXPECT_EQ(WebAddress(""), "");
}
