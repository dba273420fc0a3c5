// The decoder's threads by the stream's pixel rate.
#include "DecoderThreads.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(DecoderThreads, OnePer720p30OfThePixelRateWithinTheCores) {
  struct TCase {
    int width, height;
    double fps;
    int cores, threads;
  } cases[] = {
      {1280, 720, 30, 15, 1},                          // the unit itself
      {1280, 720, 60, 15, 2},                          // twice the frames
      {1920, 1080, 30, 15, 3},                         // 2.25 rounded up
      {3840, 2160, 60, 15, 15},                        // 18 wanted, the cores are the most
      {3840, 2160, 60, 4, 4},   {320, 240, 25, 15, 1}, // at least one
      {1280, 720, 0, 15, 1},                           // rate not known: 30
      {1920, 1080, NAN, 15, 3},                        // nor this one
      {0, 0, 30, 15, 15},                              // size not known: the decoder's own count
      {1280, 720, 30, 0, 1},                           // cores not known
      {1280, 720, 1e300, 8, 8},                        // absurd rates stay within the cores
  };
  for (const TCase &c : cases)
    EXPECT_EQ(DecoderThreads(c.width, c.height, c.fps, c.cores), c.threads)
        << c.width << "x" << c.height << "@" << c.fps << " on " << c.cores;
}
