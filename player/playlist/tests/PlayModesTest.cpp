// Play modes at the end of a file, and previous/next.
#include <gtest/gtest.h>

#include "PlayModes.h"

namespace {

TEST(PlayModes, EndOfFile) {
  // The random draw is fixed to its upper bound so the table stays exact.
  const TRandomFn top = [](int, int high) { return high; };
  struct Case {
    int mode, current, count, expected;
  } cases[] = {
      {pmSequential, 0, 3, 1},   {pmSequential, 2, 3, -1}, // last entry: the list ended
      {pmRepeatAll, 2, 3, 0},    {pmRepeatAll, 1, 3, 2},   {pmRepeatOne, 1, 3, 1},
      {pmRandom, 0, 3, 2},       {pmRandom, 0, 1, 0},      // one entry plays again
      {pmSequential, -1, 3, -1}, {pmRepeatAll, -1, 3, -1}, // nothing marked: ended
      {pmRandom, -1, 3, -1},     {pmRepeatOne, 0, 0, -1},  {7, 0, 3, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(NextIndexByMode(c.mode, c.current, c.count, top), c.expected)
        << "mode " << c.mode << " current " << c.current << " count " << c.count;
}

TEST(PlayModes, RandomIsDrawnOverTheWholeList) {
  int low = -1, high = -1;
  const TRandomFn spy = [&](int l, int h) {
    low = l;
    high = h;
    return 3;
  };
  EXPECT_EQ(NextIndexByMode(pmRandom, 1, 5, spy), 3);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 4);
}

TEST(PlayModes, PrevAndNext) {
  struct Case {
    int current, selected, count, prev, next;
  } cases[] = {
      {1, -1, 3, 0, 2},    {0, -1, 3, -1, 1}, // no wrap at the first entry
      {2, -1, 3, 1, -1},                      // nor at the last
      {-1, -1, 3, 0, 0},                      // nothing marked or selected: the first
      {-1, 2, 3, 1, -1},   {-1, 0, 3, -1, 1}, // the selection stands in for the mark
      {-1, -1, 0, -1, -1}, {-1, -1, 1, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(PrevIndex(c.current, c.selected, c.count), c.prev)
        << c.current << "/" << c.selected << "/" << c.count;
    EXPECT_EQ(NextIndex(c.current, c.selected, c.count), c.next)
        << c.current << "/" << c.selected << "/" << c.count;
  }
}

TEST(PlayModes, Captions) {
  EXPECT_EQ(PlayModeCaption(1), "顺序播放");
  EXPECT_EQ(PlayModeCaption(2), "随机播放");
  EXPECT_EQ(PlayModeCaption(3), "单个循环");
  EXPECT_EQ(PlayModeCaption(4), "全部循环");
}

} // namespace
