/*
 * Loads the PulseAudio client library at run time and keeps one connection whose main loop turns
 * only while a caller waits. Connect builds the loop and context; requests made on that context go
 * to Wait, which turns the loop so that their callbacks run in the calling thread. Disconnect
 * tears both down, also after a failed Connect.
 */
#include "PulseClient.h"

#include <dlfcn.h>

namespace {
// After a failed connection attempt the server is left alone this long.
constexpr auto kRetryPause = std::chrono::seconds(3);
// A single request (query or change) may take this long once connected.
constexpr auto kRequestTimeout = std::chrono::milliseconds(1000);
} // namespace

const TPulseApi &Pulse() {
  static const TPulseApi api = [] {
    TPulseApi a;
    // Kept open for the process's life (GStreamer's sound sink shares it).
    void *lib = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
      return a;
    bool all = true;
#define VIDORA_PULSE_BIND(name)                                                                    \
  a.name = reinterpret_cast<decltype(a.name)>(dlsym(lib, #name));                                  \
  all = all && a.name;
    VIDORA_PULSE_CALLS(VIDORA_PULSE_BIND)
#undef VIDORA_PULSE_BIND
    a.Ok = all;
    return a;
  }();
  return api;
}

bool TPulseClient::Connect() {
  const TPulseApi &pa = Pulse();
  if (!pa.Ok)
    return false;
  if (m_ctx && pa.pa_context_get_state(m_ctx) == PA_CONTEXT_READY)
    return true;
  Disconnect();
  // After an attempt that failed at 10 s, calls before 13 s end here.
  if (Clock::now() < m_retryAfter)
    return false;
  m_loop = pa.pa_mainloop_new();
  if (m_loop)
    m_ctx = pa.pa_context_new(pa.pa_mainloop_get_api(m_loop), "Vidora");
  bool ok = m_ctx && pa.pa_context_connect(m_ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
  if (ok) {
    // A failed or terminated context also ends the wait, so the state is checked again afterwards.
    ok = RunUntil(
        [this, &pa] {
          const pa_context_state_t s = pa.pa_context_get_state(m_ctx);
          return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        },
        Clock::now() + m_connectTimeout);
    ok = ok && pa.pa_context_get_state(m_ctx) == PA_CONTEXT_READY;
  }
  if (!ok) {
    Disconnect();
    m_retryAfter = Clock::now() + kRetryPause;
  }
  return ok;
}

void TPulseClient::Disconnect() {
  const TPulseApi &pa = Pulse();
  if (m_ctx) {
    pa.pa_context_disconnect(m_ctx);
    pa.pa_context_unref(m_ctx);
    m_ctx = nullptr;
  }
  // The context works through the loop's API, so the loop goes last.
  if (m_loop) {
    pa.pa_mainloop_free(m_loop);
    m_loop = nullptr;
  }
}

bool TPulseClient::Wait(pa_operation *op) {
  if (!op)
    return false;
  const TPulseApi &pa = Pulse();
  const bool ok =
      RunUntil([op, &pa] { return pa.pa_operation_get_state(op) != PA_OPERATION_RUNNING; },
               Clock::now() + kRequestTimeout);
  // Cancelling keeps a late reply from reaching the callback, whose data may be a local of the
  // caller.
  if (!ok)
    pa.pa_operation_cancel(op);
  pa.pa_operation_unref(op);
  return ok;
}
