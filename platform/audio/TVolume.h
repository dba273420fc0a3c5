// The player's own output level: the two channel levels of this program's
// playback streams (its sink inputs), on a 0..255 scale. The wave-out level
// the player was made for was each program's own; the whole output's level
// (the sink) would turn every other program down, so it is never touched.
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
// The streams are the sink inputs of this process. While none plays, the
// level is kept here (and in the server's memory of the program's streams,
// where it keeps one) and Apply() gives it to the next stream.
//
// The device word keeps the classic layout: low 16 bits left, high 16 bits
// right, each 0..0xFFFF (0xFFFF = a stream's 100 %). A level v is written to a
// channel as v * 256 and read back as the channel's high byte.
class TVolume final {
public:
  // Reads the current word: the streams' level, else the level the server
  // remembers for application (the name this program's streams carry),
  // else 100 %.
  explicit TVolume(const char *application = "Vidora");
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
  // Sets the level keeping the balance: both channels are scaled by the same
  // factor so that the louder one takes v (a silent word gets v on both).
  // Outside 0..255 the right channel's range error.
  TStatus SetLevel(int v);
  // The louder of the two channels, 0..255 (re-read from the streams).
  int GetVolume();
  // One channel's level, 0..255 (re-read from the streams).
  int GetLeft();
  int GetRight();
  // Gives the word to the streams that play now (a new one starts at the
  // server's default): call it when a stream has been made, before it runs.
  void Apply();

  // The device word last read or written.
  uint32_t Word() const { return m_word; }
  // Whether the last device access reached the server.
  bool Available() const;
  // Whether the last access found a stream of this process.
  bool StreamFound() const;

  // Milliseconds a connection attempt may take (default 500).
  void SetConnectTimeout(int ms);

private:
  bool ReadWord();
  void WriteWord(uint32_t word);

  std::unique_ptr<TVolumePrivate> d;
  uint32_t m_word = 0;
};
