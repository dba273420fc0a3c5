// Start-up measurement for the benchmarks: with VIDORA_FIRST_FRAME set, the
// wall-clock time in microseconds of a start-up event goes to stderr, with a
// figure after it when one is given (entries loaded, microseconds a save took).
#pragma once

bool TimingReported();
void ReportTiming(const char *tag, long long figure = -1);
