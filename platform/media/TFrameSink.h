// The end of a pipeline that shows video. Internal to platform/media: its
// users include GStreamer themselves.
#pragma once

#include "TFrameMailbox.h"
#include "TPictureConverter.h"

#include <QByteArray>
#include <QMutex>
#include <QSize>
#include <gst/gst.h>

// Conversion to one of the layouts TFrameMailbox wraps, a scaler, and an
// appsink that posts every frame into a mailbox (or, with ConvertsHere, an
// appsink alone that takes any raw picture and converts and scales it
// itself). The picture follows the size it is shown at: the
// medium's display size fitted into it, aspect kept, square pixels (or, if
// asked, the whole size, stretched); without one the picture keeps its own
// size.
// A new shown size is renegotiated between two frames while the stream runs
// (the frames until then keep the old size); a new medium's size is taken up
// as its caps arrive, before its first frame.
class TFrameSink final {
  Q_DISABLE_COPY_MOVE(TFrameSink)

public:
  struct TOptions {
    const char *Format = "BGRx"; // the frames' raw video format
    // Square pixels also at the medium's own size (a scaled picture always
    // has them).
    bool SquarePixels = false;
    // A device: only the newest frame matters, and it is shown as it comes
    // (no clock). Otherwise frames keep the pipeline's time and the picture
    // a paused pipeline holds (its preroll) is posted too.
    bool Live = false;
    // The newest frame as it enters the scaler is kept (a reference, no
    // copy), so FullFrame can give the picture at its own size.
    // Not with ConvertsHere.
    bool KeepFull = false;
    // The picture is converted and scaled on the streaming thread as it
    // reaches the sink (TPictureConverter, Format BGRx): the decoders' YUV
    // pictures skip the conversion elements' slower general path and a new
    // shown size needs no renegotiation. Upstream elements see a sink
    // that takes any raw layout at any size, so they pass the picture on as
    // it is. A turn is made on the picture drawn, while turned only.
    bool ConvertsHere = false;
  };

  TFrameSink(TFrameMailbox &mailbox, const TOptions &options)
      : m_mailbox(mailbox), m_options(options) {}
  ~TFrameSink() { Detach(); }

  // The chain in gst-launch syntax, ending in the appsink: the end of a bin's
  // description.
  QByteArray Description() const;
  // Takes up the chain inside bin (built from a description that ends in
  // Description()). False when it is not there.
  bool Attach(GstElement *bin);
  // Lets go of the chain (its pipeline is in NULL or gone).
  void Detach();

  // The size the picture is shown at, in device pixels; empty: the medium's
  // own size. Any time, also before Attach.
  // stretch: the frames fill size whole instead of keeping their aspect.
  void SetShownSize(const QSize &size, bool stretch = false);
  QSize ShownSize() const;
  // How the picture takes the shown size, and its turn: aspect empty keeps
  // the medium's display aspect, else the picture has that shape; fill
  // covers the whole size; quarterTurns clockwise (0..3), the aspect being
  // that of the turned picture. The turn is made by the sink's own
  // conversion (ConvertsHere; a chain of elements shows the shape only).
  // Takes effect with the next frame (a paused picture with the frame a
  // seek brings). Any time, also before Attach.
  void SetPicture(const QSize &aspect, bool fill, int quarterTurns);
  // Live only: an X window the pipeline draws the frames into itself. The
  // mailbox then gets a copy of the first frame and of the first of each new
  // size only (a picture is shown, and its size). 0 (the default): every
  // frame to the mailbox. Before Description.
  void SetOverlayWindow(quintptr window);
  // Whether the attached chain draws into the overlay window (it has the X
  // sink); false without a chain.
  bool DrawsOverlay() const;
  // Draws the last frame again, fitted to the window's size now (it was
  // resized or uncovered).
  void ExposeOverlay();
  // With an overlay window: a copy of the frame drawn last; null before.
  QImage DrawnFrame() const;
  // With KeepFull: the newest frame at its own size in the sink's format
  // (converted now, on the caller's thread); null before the first.
  QImage FullFrame() const;

private:
  QByteArray CapsText() const; // under m_lock
  void Apply();                // under m_lock
  // ConvertsHere: the sink alone, taking any raw picture.
  bool AttachSinkAlone(GstElement *bin);
  // The size a picture of display size picture is shown at (empty: as it
  // comes); under m_lock.
  QSize Fitted(const QSize &picture) const;
  // ConvertsHere: the sample's picture at the size it is shown, turned.
  QImage Picture(GstSample *sample);
  static GstPadProbeReturn OnCapsQuery(GstPad *pad, GstPadProbeInfo *info, gpointer self);
  static GstPadProbeReturn OnCaps(GstPad *pad, GstPadProbeInfo *info, gpointer self);
  static GstPadProbeReturn OnFullBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer self);
  static GstPadProbeReturn OnDrawnBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer self);
  static GstFlowReturn OnSample(GstElement *sink, gpointer self, bool preroll);

  TFrameMailbox &m_mailbox;
  const TOptions m_options;
  mutable QMutex m_lock;         // guards what follows; taken on the streaming thread too
  GstElement *m_input = nullptr; // the chain's first element, a caps filter
  GstElement *m_filter = nullptr;
  GstElement *m_appsink = nullptr; // or the X sink drawing into m_overlay
  quintptr m_overlay = 0;
  mutable bool m_drawing = false; // the chain described draws into m_overlay
  QSize m_announced;              // of the frames drawn: the size last posted
  QSize m_shown;
  bool m_stretch = false;
  QSize m_aspect; // empty: the medium's own
  bool m_fill = false;
  int m_turns = 0;
  QSize m_display; // of the stream now entering the scaler (turned); empty until known
  QByteArray m_applied;
  GstCaps *m_fullCaps = nullptr; // KeepFull: the caps entering the scaler
  TPictureConverter m_converter; // ConvertsHere; the streaming thread's alone
  GstBuffer *m_full = nullptr;   // and the newest buffer under them
};
