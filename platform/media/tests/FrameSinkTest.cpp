// The frame sink on a real pipeline: the picture takes the shape and the
// turn asked for, at the shown size, frame after frame as they change, when
// the sink draws the pictures itself; a chain of elements takes the shape.
#include "GstRuntime.h"
#include "TFrameSink.h"
#include "TestSupport.h"

#include <QObject>
#include <gst/gst.h>
#include <gtest/gtest.h>

using testsupport::WaitFor;

namespace {

// One request for the picture and the frame size it must give; an aspect left as {} keeps the
// source's own 4:3.
struct TStep {
  QSize aspect;
  bool fill;
  int turns;
  QSize frame;
};

// Runs the steps in order on one running pipeline. Neighbouring steps need different frame sizes,
// or a frame left from the step before would pass for the new one.
void ShowSteps(TFrameSink::TOptions options, std::initializer_list<TStep> steps) {
  EnsureGstInit();
  QObject owner;
  TGstGeneration generation;
  TFrameMailbox frames(&owner, generation, TFrameMailbox::TRearm::OnTake, [] {});
  TFrameSink sink(frames, options);
  // In this square 4:3 gives 200x150, and 16:9 gives 200x113 (112.5 rounded up).
  sink.SetShownSize({200, 200});
  const QByteArray launch =
      "videotestsrc is-live=true ! video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! " +
      sink.Description();
  GstElement *pipeline = gst_parse_launch(launch.constData(), nullptr);
  ASSERT_NE(pipeline, nullptr);
  ASSERT_TRUE(sink.Attach(pipeline));
  // A live source does not preroll, so success has several return values and only failure is ruled
  // out.
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  for (const TStep &s : steps) {
    SCOPED_TRACE(::testing::Message() << "turns " << s.turns << " aspect " << s.aspect.width()
                                      << ":" << s.aspect.height() << " fill " << s.fill);
    sink.SetPicture(s.aspect, s.fill, s.turns);
    // Polled, since frames made before the change may still arrive first.
    EXPECT_TRUE(WaitFor([&] { return frames.Take().size() == s.frame; }, 5000))
        << frames.Take().width() << "x" << frames.Take().height();
  }
  // GStreamer wants an element in the NULL state before its last reference goes.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  sink.Detach();
  gst_object_unref(pipeline);
}

// An odd turn swaps the sides, 200x150 to 150x200, but a given aspect is that of the turned
// picture, so 16:9 stays 200x113 at three turns.
TEST(FrameSink, OwnPicturesTakeShapeAndTurn) {
  ShowSteps({.Format = "BGRx", .SquarePixels = true, .ConvertsHere = true},
            {{{}, false, 0, {200, 150}},
             {{16, 9}, false, 0, {200, 113}},
             {{}, true, 0, {200, 200}},
             {{}, false, 1, {150, 200}},
             {{}, false, 2, {200, 150}},
             {{16, 9}, false, 3, {200, 113}},
             {{}, false, 0, {200, 150}},
             {{}, false, -1, {150, 200}}});
}

TEST(FrameSink, ChainOfElementsTakesShape) {
  ShowSteps({.Format = "BGRx"}, {{{}, false, 0, {200, 150}},
                                 {{16, 9}, false, 0, {200, 113}},
                                 {{}, true, 0, {200, 200}},
                                 {{4, 3}, false, 0, {200, 150}}});
}

} // namespace
