// A short-lived synchronous connection to the sound server, shared by the
// level control and the capture-source queries.
#pragma once

#include <chrono>
#include <pulse/pulseaudio.h>

class TPulseClient final {
public:
  using Clock = std::chrono::steady_clock;

  TPulseClient() = default;
  ~TPulseClient() { Disconnect(); }
  TPulseClient(const TPulseClient &) = delete;
  TPulseClient &operator=(const TPulseClient &) = delete;

  // Connects (or keeps a ready connection). A failed attempt makes the next
  // ones fail at once for a few seconds, so a missing server costs one
  // time-out, not one per call. Never starts a server of its own.
  bool Connect();
  void Disconnect();
  // Runs the loop until done() holds or the deadline passes.
  template <class Pred> bool RunUntil(Pred done, Clock::time_point deadline) {
    while (!done()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
      if (left.count() <= 0)
        return false;
      if (pa_mainloop_prepare(m_loop, int(left.count())) < 0 || pa_mainloop_poll(m_loop) < 0 ||
          pa_mainloop_dispatch(m_loop) < 0)
        return false;
    }
    return true;
  }
  // Waits for a request within the request time-out and releases it; false
  // when it did not finish (it is cancelled then).
  bool Wait(pa_operation *op);

  pa_context *Context() const { return m_ctx; }
  void SetConnectTimeout(std::chrono::milliseconds t) { m_connectTimeout = t; }

private:
  pa_mainloop *m_loop = nullptr;
  pa_context *m_ctx = nullptr;
  std::chrono::milliseconds m_connectTimeout{500};
  Clock::time_point m_retryAfter{};
};
