// Opening and closing many media in one graph leaves no pipeline alive: the
// GStreamer leaks tracer, running in this process, counts the live playbins.
#include "TMediaGraph.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gst/gst.h>
#include <gtest/gtest.h>

namespace {

// Live objects of GstPlayBin as the leaks tracer sees them; -1 when the
// tracer is not running.
int LivePlayBins() {
  int count = -1;
  GList *tracers = gst_tracing_get_active_tracers();
  for (GList *l = tracers; l; l = l->next) {
    GObject *tracer = G_OBJECT(l->data);
    if (g_strcmp0(G_OBJECT_TYPE_NAME(tracer), "GstLeaksTracer") != 0)
      continue;
    GstStructure *live = nullptr;
    g_signal_emit_by_name(tracer, "get-live-objects", &live);
    if (!live)
      continue;
    count = 0;
    const GValue *list = gst_structure_get_value(live, "live-objects-list");
    for (guint i = 0; list && i < gst_value_list_get_size(list); ++i) {
      const GstStructure *info = gst_value_get_structure(gst_value_list_get_value(list, i));
      const GValue *obj = gst_structure_get_value(info, "object");
      if (obj && G_VALUE_HOLDS_OBJECT(obj) &&
          g_strcmp0(G_OBJECT_TYPE_NAME(g_value_get_object(obj)), "GstPlayBin") == 0)
        ++count;
    }
    gst_structure_free(live);
  }
  g_list_free_full(tracers, gst_object_unref);
  return count;
}

TEST(MediaLeakTest, TwoHundredMediaLeaveNoPlaybinAlive) {
  // Before GStreamer starts in this process (the first graph starts it).
  qputenv("GST_TRACERS", "leaks(filters=GstPlayBin)");
  qputenv("VIDORA_AUDIO_SINK", "fakesink sync=false");
  qputenv("VIDORA_VIDEO_SINK", "fakesink sync=false");
  QTemporaryDir dir;
  const QString wav = dir.filePath("a.wav");
  const QString avi = dir.filePath("b.avi");
  ASSERT_TRUE(testsupport::MakeMediaFile(wav, "wav", 1));
  ASSERT_TRUE(testsupport::MakeMediaFile(avi, "avi", 1));

  auto graph = std::make_unique<TMediaGraph>();
  ASSERT_GE(LivePlayBins(), 0) << "the leaks tracer is not active";
  int peak = 0;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(graph->RenderFile(i % 2 ? avi : wav)) << i << graph->LastError().toStdString();
    if (i % 3 == 0) {
      ASSERT_TRUE(graph->Play());
    }
    QCoreApplication::processEvents();
    graph->ClearGraph();
    peak = std::max(peak, LivePlayBins());
  }
  // One long-lived playbin at most while the graph lives.
  EXPECT_LE(peak, 1);
  graph->SetActive(false);
  graph.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(LivePlayBins(), 0);
}

} // namespace
