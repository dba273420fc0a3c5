// The bus of one pipeline, read on the owner's (window) thread. Internal to
// platform/media: its users include GStreamer themselves.
#pragma once

#include "TGstGeneration.h"

#include <QObject>
#include <functional>
#include <gst/gst.h>

// Nobody pops the bus: a sync handler sees every message on the thread that
// posts it, hands the kinds asked for to the owner's thread (held until they
// are delivered or dropped), and answers GST_BUS_DROP, releasing the message
// there, since each one holds its source, and with it the pipeline, alive.
// A message is delivered only while the generation it was posted in is
// still the current one.
class TGstBus final {
  Q_DISABLE_COPY_MOVE(TGstBus)

public:
  // Runs on the owner's thread for each message of the kinds asked for.
  using TReceiver = std::function<void(GstMessage *)>;
  // Sees every message first, on the posting thread; keep it short.
  using TWatcher = std::function<void(GstMessage *)>;

  TGstBus(QObject *owner, const TGstGeneration &generation)
      : m_owner(owner), m_generation(generation) {}
  ~TGstBus() { Detach(); }

  // Reads pipeline's bus from now on: messages whose type is in kinds (a mask
  // of GstMessageType) reach receive later on the owner's thread.
  void Attach(GstElement *pipeline, GstMessageType kinds, TReceiver receive, TWatcher watch = {});
  // Stops reading: later messages stay on the bus (to be popped by a
  // bounded wait of the caller's, or flushed as the pipeline goes to NULL).
  // Messages still on their way are dropped once the owner moves to the
  // next generation.
  void Detach();

private:
  static GstBusSyncReply OnSync(GstBus *bus, GstMessage *message, gpointer self);

  QObject *m_owner; // outlives the pipeline
  const TGstGeneration &m_generation;
  GstBus *m_bus = nullptr;
  GstMessageType m_kinds = GST_MESSAGE_UNKNOWN;
  TReceiver m_receive;
  TWatcher m_watch;
};
