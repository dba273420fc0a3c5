// The test devices, an in-process device provider (internal to the media
// layer): so the device monitor path itself is what tests exercise, without
// a camera.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <gst/gst.h>

namespace capturetest {

// Registers the provider once (the monitor then lists its devices).
void RegisterProvider();
bool IsTestDevice(GstDevice *device);
// Colour-balance channels of a test camera: label, min, max, value.
struct Channel {
  QString label;
  int minimum, maximum, value;
};
QList<Channel> Channels(GstDevice *device);
// Sets a channel on the device and on every live source made from it.
bool SetChannel(GstDevice *device, const QString &label, int value);

} // namespace capturetest
