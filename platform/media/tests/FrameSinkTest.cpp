// The frame sink's chain on a real pipeline: the turner is in it only while
// the picture is turned, and goes again when it is not.
#include "GstRuntime.h"
#include "TFrameSink.h"
#include "TestSupport.h"

#include <QObject>
#include <gst/gst.h>
#include <gtest/gtest.h>

using testsupport::WaitFor;

namespace {

int Turners(GstElement *bin) {
  int count = 0;
  GstIterator *it = gst_bin_iterate_recurse(GST_BIN(bin));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElementFactory *f = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
    count += f && g_strcmp0(GST_OBJECT_NAME(f), "videoflip") == 0;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return count;
}

TEST(FrameSink, TurnerOnlyWhileTurned) {
  EnsureGstInit();
  QObject owner;
  TGstGeneration generation;
  TFrameMailbox frames(&owner, generation, TFrameMailbox::TRearm::OnTake, [] {});
  TFrameSink sink(frames, {.Format = "BGRx"});
  sink.SetShownSize({200, 200});
  const QByteArray launch =
      "videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=25/1 ! " +
      sink.Description();
  GstElement *pipeline = gst_parse_launch(launch.constData(), nullptr);
  ASSERT_NE(pipeline, nullptr);
  ASSERT_TRUE(sink.Attach(pipeline));
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  const struct {
    QSize aspect;
    bool fill;
    int turns;
    QSize frame;
    int turners;
  } steps[] = {
      {{}, false, 0, {200, 150}, 0}, {{16, 9}, false, 0, {200, 113}, 0},
      {{}, true, 0, {200, 200}, 0},  {{}, false, 1, {150, 200}, 1},
      {{}, false, 2, {200, 150}, 1}, {{16, 9}, false, 3, {200, 113}, 1},
      {{}, false, 0, {200, 150}, 0}, {{}, false, -1, {150, 200}, 1},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(::testing::Message() << "turns " << s.turns << " aspect " << s.aspect.width()
                                      << ":" << s.aspect.height() << " fill " << s.fill);
    sink.SetPicture(s.aspect, s.fill, s.turns);
    EXPECT_TRUE(WaitFor([&] { return frames.Take().size() == s.frame; }, 5000))
        << frames.Take().width() << "x" << frames.Take().height();
    EXPECT_EQ(Turners(pipeline), s.turners);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  sink.Detach();
  EXPECT_EQ(Turners(pipeline), 0) << "the chain as it was described";
  gst_object_unref(pipeline);
}

} // namespace
