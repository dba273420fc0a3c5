// A short-lived synchronous connection to the sound server, shared by the
// level control and the capture-source queries.
#pragma once

#include <chrono>
#include <pulse/ext-stream-restore.h>
#include <pulse/pulseaudio.h>

// The calls into the sound server's client library. The library is opened
// on the first connection (the players' volume and capture-source work runs
// on side jobs), so a program start does not pay the loader for it and its
// many dependencies.
#define VIDORA_PULSE_CALLS(X)                                                                      \
  X(pa_mainloop_new)                                                                               \
  X(pa_mainloop_free) X(pa_mainloop_get_api) X(pa_mainloop_prepare) X(pa_mainloop_poll)            \
      X(pa_mainloop_dispatch) X(pa_context_new) X(pa_context_connect) X(pa_context_disconnect)     \
          X(pa_context_unref) X(pa_context_get_state) X(pa_context_get_sink_input_info_list)       \
              X(pa_context_set_sink_input_volume) X(pa_context_get_source_info_list)               \
                  X(pa_context_get_source_info_by_name) X(pa_context_set_source_port_by_name)      \
                      X(pa_operation_get_state) X(pa_operation_cancel) X(pa_operation_unref)       \
                          X(pa_proplist_gets) X(pa_channel_map_init_stereo)                        \
                              X(pa_ext_stream_restore_read) X(pa_ext_stream_restore_write)

struct TPulseApi {
#define VIDORA_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
  VIDORA_PULSE_CALLS(VIDORA_PULSE_MEMBER)
#undef VIDORA_PULSE_MEMBER
  bool Ok = false; // every call found
};
// The library's calls, opened once (any thread); Ok false when it is not
// there, and then no connection is made.
const TPulseApi &Pulse();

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
      const TPulseApi &pa = Pulse();
      if (pa.pa_mainloop_prepare(m_loop, int(left.count())) < 0 ||
          pa.pa_mainloop_poll(m_loop) < 0 || pa.pa_mainloop_dispatch(m_loop) < 0)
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
