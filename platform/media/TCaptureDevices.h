// Capture devices (cameras, capture cards, sound inputs) as the device
// monitor finds them, with the formats their caps offer.
#pragma once

#include <QList>
#include <QString>
#include <memory>

struct _GstDevice;
struct _GstElement;

// One format a device can deliver. A video format has a size, a pixel format
// and a frame rate; an audio format a sample format, a rate and a channel
// count. Caps() is the fixed caps text a caps filter applies.
struct TCaptureFormat {
  QString mediaType;   // "video/x-raw", "image/jpeg", "audio/x-raw", ...
  QString pixelFormat; // "YUY2", "MJPG" for image/jpeg, "S16LE" for audio, ...
  int width = 0;
  int height = 0;
  int fpsNum = 0; // frame rate as a fraction; 0/1 when the caps name none
  int fpsDen = 1;
  int rate = 0;     // audio: samples per second
  int channels = 0; // audio
  QString caps;

  double Fps() const { return fpsDen > 0 ? double(fpsNum) / fpsDen : 0.0; }
  // The text a format list shows: "640×480 YUY2 25fps", "44100Hz S16LE 立体声".
  QString Text() const;
  bool operator==(const TCaptureFormat &o) const { return caps == o.caps; }
};

struct TCaptureDevice {
  enum Kind { Video, Audio };
  Kind kind = Video;
  QString name;        // display name
  QString id;          // stable within a run: provider and device identity
  QString deviceClass; // "Video/Source", "Audio/Source"
  // The system's handle where one exists: the video device node
  // (/dev/video0) or the PulseAudio source name; empty otherwise.
  QString path;
  // PulseAudio monitor of an output (what is played, not a microphone).
  bool monitor = false;
  QList<TCaptureFormat> formats;
  // The monitor's device object; the graph creates the source from it.
  std::shared_ptr<_GstDevice> handle;

  bool IsNull() const { return !handle; }
  // Whether this is one of the test devices (VIDORA_TEST_DEVICES=1).
  bool IsTestDevice() const;
};

class TCaptureDevices final {
public:
  TCaptureDevices() = delete;

  // The devices of one kind, in the monitor's order. With the environment
  // variable VIDORA_TEST_DEVICES=1 the lists also hold "Test Camera" and
  // "Test Microphone" (first); otherwise only real devices are listed.
  static QList<TCaptureDevice> List(TCaptureDevice::Kind kind);
  static QList<TCaptureDevice> VideoDevices() { return List(TCaptureDevice::Video); }
  static QList<TCaptureDevice> AudioDevices() { return List(TCaptureDevice::Audio); }
  // The device of kind with this id or, failing that, this display name;
  // a null device when there is none.
  static TCaptureDevice Find(TCaptureDevice::Kind kind, const QString &idOrName);

  // The formats a caps text offers. Fixed values are taken as they are;
  // lists give one format each; ranges give the common values that lie in
  // them (sizes from 160×120 to 1920×1080, frame rates 5 to 60, audio rates
  // 8000 to 48000, mono and stereo). Duplicates are dropped, order is kept.
  static QList<TCaptureFormat> FormatsFromCaps(const QString &caps);

  // The offered format a camera is set to now (the driver's current one,
  // for a V4L2 device); the first it offers when the driver does not tell
  // (the test devices are set to their first). Null for sound sources.
  static TCaptureFormat CurrentVideoFormat(const TCaptureDevice &device);

  // A new source element of the device (floating reference); nullptr when
  // the device cannot make one.
  static _GstElement *CreateSource(const TCaptureDevice &device);
};
