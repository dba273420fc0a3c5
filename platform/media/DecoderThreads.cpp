/*
 * Turns a stream's pixel rate into a thread count: 1920x1080 at 30 is 2.25 units, so 3 threads if
 * the cores allow.
 */
#include "DecoderThreads.h"

#include <algorithm>
#include <cmath>

int DecoderThreads(int width, int height, double fps, int cores) {
  constexpr double kPixelsPerThread = 1280.0 * 720.0 * 30.0;
  const int most = std::max(1, cores);
  if (width <= 0 || height <= 0)
    return most; // nothing known: the decoder's own choice would be this
  const double rate = fps > 0 && std::isfinite(fps) ? fps : 30.0;
  const double wanted = std::ceil(double(width) * double(height) * rate / kPixelsPerThread);
  // Compared as doubles, so an int conversion that would overflow is never reached.
  if (!std::isfinite(wanted) || wanted >= double(most))
    return most;
  return std::max(1, int(wanted));
}
