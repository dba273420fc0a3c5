/*
 * Intercepts a pipeline's messages on the thread that posts them and queues the chosen kinds to
 * the owner's thread, where the generation stamp decides whether the receiver still runs.
 */
#include "TGstBus.h"

#include <QMetaObject>
#include <memory>

void TGstBus::Attach(GstElement *pipeline, GstMessageType kinds, TReceiver receive,
                     TWatcher watch) {
  // Attaching again would otherwise overwrite m_bus and leak the earlier bus reference.
  Detach();
  m_kinds = kinds;
  m_receive = std::move(receive);
  m_watch = std::move(watch);
  m_bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(m_bus, &TGstBus::OnSync, this, nullptr);
}

void TGstBus::Detach() {
  if (!m_bus)
    return;
  gst_bus_set_sync_handler(m_bus, nullptr, nullptr, nullptr);
  gst_object_unref(m_bus);
  m_bus = nullptr;
}

GstBusSyncReply TGstBus::OnSync(GstBus *, GstMessage *message, gpointer data) {
  auto *self = static_cast<TGstBus *>(data);
  if (self->m_watch)
    self->m_watch(message);
  if ((GST_MESSAGE_TYPE(message) & self->m_kinds)) {
    // Read at posting time: read inside the queued call, it would match even for a message from an
    // earlier medium.
    const TGstGeneration::TStamp stamp = self->m_generation.Current();
    // Released with the queued call, also when it is discarded (the owner
    // went away first).
    std::shared_ptr<GstMessage> held(gst_message_ref(message), gst_message_unref);
    QMetaObject::invokeMethod(
        self->m_owner,
        [self, stamp, held] {
          if (self->m_generation.IsCurrent(stamp) && self->m_receive)
            self->m_receive(held.get());
        },
        Qt::QueuedConnection);
  }
  // With GST_BUS_DROP the handler must release the bus's reference itself; held keeps its own.
  gst_message_unref(message);
  return GST_BUS_DROP;
}
