#include "GstRuntime.h"

#include "TSideJob.h"

#include <gst/gst.h>
#include <mutex>

namespace {
std::once_flag g_init;
std::once_flag g_warmUp;
std::once_flag g_decoders;
} // namespace

void EnsureGstInit() {
  std::call_once(g_init, [] { gst_init(nullptr, nullptr); });
}

void WarmUpGst() {
  // Nobody waits for the result; the pool waits a bounded time for it as
  // the application ends.
  std::call_once(g_warmUp, [] { TSideJob::Run([](const TSideContext &) { EnsureGstInit(); }); });
}

void LoadDecodersOnTheSide() {
  std::call_once(g_decoders, [] {
    TSideJob::Run([](const TSideContext &side) {
      EnsureGstInit();
      // Missing plugins are skipped.
      for (const char *name : {"libav", "videoconvertscale"}) {
        if (side.Cancelled())
          return;
        if (GstPlugin *plugin = gst_plugin_load_by_name(name))
          gst_object_unref(plugin);
      }
    });
  });
}
