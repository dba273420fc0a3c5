#include "GstRuntime.h"

#include "TSideJob.h"

#include <gst/gst.h>
#include <mutex>

namespace {
std::once_flag g_init;
std::once_flag g_warmUp;
} // namespace

void EnsureGstInit() {
  std::call_once(g_init, [] { gst_init(nullptr, nullptr); });
}

void WarmUpGst() {
  // Nobody waits for the result; the pool waits a bounded time for it as
  // the application ends.
  std::call_once(g_warmUp, [] { TSideJob::Run([](const TSideContext &) { EnsureGstInit(); }); });
}

void AnswerCapsQuery(GstQuery *query, GstCaps *caps) {
  GstCaps *filter = nullptr;
  gst_query_parse_caps(query, &filter);
  if (filter) {
    GstCaps *both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    caps = both;
  }
  gst_query_set_caps_result(query, caps);
  gst_caps_unref(caps);
}
