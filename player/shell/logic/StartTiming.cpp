/*
 * Prints time-stamped lines to stderr; ReportTiming does not check the switch itself, so callers
 * ask TimingReported first.
 */
#include "StartTiming.h"

#include <QtGlobal>
#include <cstdio>
#include <ctime>

bool TimingReported() {
  static const bool on = qEnvironmentVariableIsSet("VIDORA_FIRST_FRAME");
  return on;
}

void ReportTiming(const char *tag, long long figure) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const long long us = static_cast<long long>(ts.tv_sec) * 1000000LL + ts.tv_nsec / 1000;
  // A negative figure means none was given; zero is printed.
  if (figure < 0)
    std::fprintf(stderr, "%s %lld\n", tag, us);
  else
    std::fprintf(stderr, "%s %lld %lld\n", tag, us, figure);
  std::fflush(stderr);
}
