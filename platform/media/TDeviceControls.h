// The picture controls of a video capture device (brightness, contrast, hue,
// saturation, ...): from the V4L2 device node where there is one, from the
// device's colour balance otherwise (the test camera).
#pragma once

#include "TCaptureDevices.h"

#include <QList>
#include <QString>

struct TDeviceControl {
  QString id;   // stable key: "brightness", "contrast", ... or "v4l2:<cid>"
  QString name; // as the device names it
  int minimum = 0;
  int maximum = 0;
  int step = 1;
  int defaultValue = 0;
  int value = 0;
};

class TDeviceControls final {
public:
  TDeviceControls() = delete;

  // The device's integer controls with their ranges and current values;
  // empty when it has none or cannot be reached.
  static QList<TDeviceControl> List(const TCaptureDevice &device);
  // Sets one control (clamped to its range). A running picture of the device
  // changes at once; the value stays for the rest of the run (V4L2: in the
  // driver). False when the device has no such control.
  static bool Set(const TCaptureDevice &device, const QString &id, int value);
};
