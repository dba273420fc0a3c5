// The output level of the desktop's default sound sink, as two channel levels
// on a 0..255 scale.
#pragma once

#include "TResult.h"

#include <cstdint>
#include <memory>

class TVolumePrivate;

// Talks to the sound server (PulseAudio, or PipeWire serving its protocol)
// synchronously with bounded waits. Without a server every device error is
// ignored: reads give the last known word, writes do nothing, and no call
// blocks for longer than the connect time-out (then further attempts are
// skipped for a few seconds so a missing server costs nothing).
//
// The device word keeps the classic layout: low 16 bits left, high 16 bits
// right, each 0..0xFFFF (0xFFFF = the sink's 100 %). A level v is written to a
// channel as v * 256 and read back as the channel's high byte.
class TVolume final {
public:
  // Reads the current device word. sink names the sink ("@DEFAULT_SINK@", the
  // desktop's default, unless a test wants one of its own).
  explicit TVolume(const char *sink = "@DEFAULT_SINK@");
  ~TVolume();
  TVolume(const TVolume &) = delete;
  TVolume &operator=(const TVolume &) = delete;

  // The setters fail only for a level outside 0..255, with the range error's
  // text and nothing written; the device's own errors are ignored as the
  // rest of this class ignores them (Available() tells).
  //
  // Sets one channel, keeping the other. Outside 0..255: "Range error of the
  // left channel [0 to 255]." (the right one's for SetRight).
  TStatus SetLeft(int v);
  TStatus SetRight(int v);
  // Sets both channels without reading first; outside 0..255 the right
  // channel's range error.
  TStatus SetVolume(int v);
  // Sets the level keeping the balance: every channel is scaled by the same
  // factor so that the louder one takes v (a silent sink gets v on all).
  // Outside 0..255 the right channel's range error.
  TStatus SetLevel(int v);
  // The louder of the two channels, 0..255 (re-read from the device).
  int GetVolume();
  // One channel's level, 0..255 (re-read from the device).
  int GetLeft();
  int GetRight();

  // The device word last read or written.
  uint32_t Word() const { return m_word; }
  // Whether the last device access reached the server.
  bool Available() const;

  // Milliseconds a connection attempt may take (default 500).
  void SetConnectTimeout(int ms);

private:
  bool ReadWord();
  void WriteWord(uint32_t word);

  std::unique_ptr<TVolumePrivate> d;
  uint32_t m_word = 0;
};
