// Opening and closing many media in one graph leaves no pipeline alive:
// GStreamer's leaks tracer tells how many playbins and decoding bins live.
#include "GstRuntime.h"
#include "MediaTestSupport.h"
#include "TMediaGraph.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gst/gst.h>
#include <gtest/gtest.h>

namespace {

// Live objects by type name, from GStreamer's leaks tracer running in this
// process; -1 without it.
int Live(const char *typeName) {
  int count = -1;
  GList *tracers = gst_tracing_get_active_tracers();
  for (GList *t = tracers; t; t = t->next) {
    if (g_strcmp0(G_OBJECT_TYPE_NAME(t->data), "GstLeaksTracer") != 0)
      continue;
    GstStructure *info = nullptr;
    g_signal_emit_by_name(t->data, "get-live-objects", &info);
    if (!info)
      continue;
    count = 0;
    const GValue *list = gst_structure_get_value(info, "live-objects-list");
    for (guint i = 0; list && i < gst_value_list_get_size(list); ++i) {
      const GstStructure *entry = gst_value_get_structure(gst_value_list_get_value(list, i));
      const GValue *object = gst_structure_get_value(entry, "object");
      if (!object)
        continue;
      // The list holds its objects without a reference of its own, yet
      // releases one as it is freed: give it that reference.
      if (G_VALUE_HOLDS_OBJECT(object) && g_value_get_object(object)) {
        GObject *o = G_OBJECT(g_value_get_object(object));
        g_object_ref(o);
        if (g_strcmp0(G_OBJECT_TYPE_NAME(o), typeName) == 0)
          ++count;
      } else if (G_VALUE_HOLDS_BOXED(object) && g_value_get_boxed(object)) {
        gst_mini_object_ref(GST_MINI_OBJECT_CAST(g_value_get_boxed(object)));
      }
    }
    gst_structure_free(info);
  }
  g_list_free_full(tracers, gst_object_unref);
  return count;
}
int LivePlayBins() {
  return Live("GstPlayBin");
}
// The elements built for each medium: its source and decoding bins.
int LiveMediumElements() {
  return Live("GstURIDecodeBin") + Live("GstDecodeBin") + Live("GstFileSrc");
}

TEST(MediaLeakTest, TwoHundredMediaLeaveNoPlaybinAlive) {
  // Before GStreamer starts in this process.
  // Elements only, filtered by their common base type (a filter naming a
  // plugin's type matches nothing: the type is not registered yet when the
  // tracer starts); reading the list is safe for elements at rest, not for
  // buffers in flight.
  qputenv("GST_TRACERS", "leaks(filters=GstElement)");
  qputenv("VIDORA_AUDIO_SINK", "fakesink sync=false");
  qputenv("VIDORA_VIDEO_SINK", "fakesink sync=false");
  QTemporaryDir dir;
  const QString wav = dir.filePath("a.wav");
  const QString avi = dir.filePath("b.avi");
  ASSERT_TRUE(testsupport::MakeMediaFile(wav, "wav", 1));
  ASSERT_TRUE(testsupport::MakeMediaFile(avi, "avi", 1));

  // Started here, as the first medium would (a graph alone starts nothing).
  EnsureGstInit();
  auto graph = std::make_unique<TMediaGraph>();
  ASSERT_GE(LivePlayBins(), 0) << "the leaks tracer is not active";
  // The tracer's list is read only while no streaming thread runs (a
  // prerolled medium that was never played, or a cleared graph): it holds
  // its objects without references.
  int peak = 0, peakElements = 0, openElements = 0;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(testsupport::RenderFile(*graph, i % 2 ? avi : wav))
        << i << graph->LastError().toStdString();
    if (i < 2)
      openElements = std::max(openElements, LiveMediumElements());
    if (i % 3 == 0) {
      ASSERT_TRUE(graph->Play());
    }
    QCoreApplication::processEvents();
    graph->ClearGraph();
    peak = std::max(peak, LivePlayBins());
    peakElements = std::max(peakElements, LiveMediumElements());
  }
  EXPECT_GE(openElements, 2) << "the count sees an open medium's elements";
  // One long-lived playbin while the graph lives, and the elements
  // of one medium at most (a source, its two decoding bins).
  EXPECT_EQ(peak, 1) << "the graph's one playbin, seen by the tracer";
  EXPECT_LE(peakElements, 3);
  graph->SetActive(false);
  graph.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(LivePlayBins(), 0);
  EXPECT_EQ(LiveMediumElements(), 0);
}

} // namespace
