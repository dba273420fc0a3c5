/*
 * Chooses a device's format by asking TCaptureDevices for a video device, the sound server for
 * other devices with a path, and the device's own list when the server isn't asked or has no
 * answer.
 */
#include "CaptureFormats.h"

#include "TAudioSources.h"

TCaptureFormat DeviceOwnFormat(const TCaptureDevice &device, TAudioSources &sources) {
  if (device.IsNull())
    return {};
  if (device.kind == TCaptureDevice::Video)
    return TCaptureDevices::CurrentVideoFormat(device);
  TAudioSpec spec;
  // The order of the tests matters: OwnSpec runs only for a real device with a path, and spec is
  // read only after it succeeds.
  if (!device.IsTestDevice() && !device.path.isEmpty() &&
      sources.OwnSpec(device.path.toStdString(), spec)) {
    TCaptureFormat f;
    f.mediaType = QStringLiteral("audio/x-raw");
    f.pixelFormat = QString::fromStdString(spec.Format);
    f.rate = spec.Rate;
    f.channels = spec.Channels;
    f.caps = QStringLiteral("audio/x-raw, format=(string)%1, layout=(string)interleaved, "
                            "rate=(int)%2, channels=(int)%3")
                 .arg(f.pixelFormat)
                 .arg(f.rate)
                 .arg(f.channels);
    return f;
  }
  // Without the server's word: CD quality where offered, not the lowest rate.
  for (const TCaptureFormat &f : device.formats)
    if (f.pixelFormat == QLatin1String("S16LE") && f.rate == 44100 && f.channels == 2)
      return f;
  return device.formats.isEmpty() ? TCaptureFormat() : device.formats.first();
}
