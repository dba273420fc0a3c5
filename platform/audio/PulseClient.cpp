#include "PulseClient.h"

namespace {
// After a failed connection attempt the server is left alone this long.
constexpr auto kRetryPause = std::chrono::seconds(3);
// A single request (query or change) may take this long once connected.
constexpr auto kRequestTimeout = std::chrono::milliseconds(1000);
} // namespace

bool TPulseClient::Connect() {
  if (m_ctx && pa_context_get_state(m_ctx) == PA_CONTEXT_READY)
    return true;
  Disconnect();
  if (Clock::now() < m_retryAfter)
    return false;
  m_loop = pa_mainloop_new();
  if (m_loop)
    m_ctx = pa_context_new(pa_mainloop_get_api(m_loop), "Vidora");
  bool ok = m_ctx && pa_context_connect(m_ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
  if (ok) {
    ok = RunUntil(
        [this] {
          const pa_context_state_t s = pa_context_get_state(m_ctx);
          return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        },
        Clock::now() + m_connectTimeout);
    ok = ok && pa_context_get_state(m_ctx) == PA_CONTEXT_READY;
  }
  if (!ok) {
    Disconnect();
    m_retryAfter = Clock::now() + kRetryPause;
  }
  return ok;
}

void TPulseClient::Disconnect() {
  if (m_ctx) {
    pa_context_disconnect(m_ctx);
    pa_context_unref(m_ctx);
    m_ctx = nullptr;
  }
  if (m_loop) {
    pa_mainloop_free(m_loop);
    m_loop = nullptr;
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
