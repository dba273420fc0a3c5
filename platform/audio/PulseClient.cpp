#include "PulseClient.h"

namespace {
// After a failed connection attempt the server is left alone this long.
constexpr auto kRetryPause = std::chrono::seconds(3);
// A single request (query or change) may take this long once connected.
constexpr auto kRequestTimeout = std::chrono::milliseconds(1000);
} // namespace

bool TPulseClient::Connect() {
  if (ctx && pa_context_get_state(ctx) == PA_CONTEXT_READY)
    return true;
  Disconnect();
  if (Clock::now() < retryAfter)
    return false;
  loop = pa_mainloop_new();
  if (loop)
    ctx = pa_context_new(pa_mainloop_get_api(loop), "Vidora");
  bool ok = ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
  if (ok) {
    ok = RunUntil(
        [this] {
          const pa_context_state_t s = pa_context_get_state(ctx);
          return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        },
        Clock::now() + connectTimeout);
    ok = ok && pa_context_get_state(ctx) == PA_CONTEXT_READY;
  }
  if (!ok) {
    Disconnect();
    retryAfter = Clock::now() + kRetryPause;
  }
  return ok;
}

void TPulseClient::Disconnect() {
  if (ctx) {
    pa_context_disconnect(ctx);
    pa_context_unref(ctx);
    ctx = nullptr;
  }
  if (loop) {
    pa_mainloop_free(loop);
    loop = nullptr;
  }
}

bool TPulseClient::Wait(pa_operation *op) {
  if (!op)
    return false;
  const bool ok = RunUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; },
                           Clock::now() + kRequestTimeout);
  if (!ok)
    pa_operation_cancel(op);
  pa_operation_unref(op);
  return ok;
}
