// The sound server's capture sources and their input ports (microphone, line
// in, ...): the audio inputs a capture device offers.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct TAudioPort {
  std::string Name;        // the server's port name, e.g. "analog-input-mic"
  std::string Description; // what users read, e.g. "Microphone"
  bool Available = true;   // false when the server knows nothing is plugged in
};

struct TAudioSource {
  std::string Name; // the server's source name (what a capture element's device names)
  std::string Description;
  std::vector<TAudioPort> Ports; // in the server's order
  int ActivePort = -1;           // index into Ports, -1 when the source has none
};

// The sample format the server runs a source at.
struct TAudioSpec {
  std::string Format; // GStreamer's name: "S16LE", "F32LE", "S32LE", "S24LE", "U8", ...
  int Rate = 0;
  int Channels = 0;
};

class TPulseClient;

// Synchronous queries with bounded waits; without a server the lists are
// empty and every change fails, quickly.
class TAudioSources final {
public:
  TAudioSources();
  ~TAudioSources();
  TAudioSources(const TAudioSources &) = delete;
  TAudioSources &operator=(const TAudioSources &) = delete;

  // Every capture source in the server's order. The monitors of outputs
  // (what a sink plays) are no inputs and are left out.
  std::vector<TAudioSource> List();
  // One source by name; false when unknown, a monitor, or no server.
  bool Query(const std::string &source, TAudioSource &out);
  // The server's own sample format of a source (monitors too); false when
  // unknown or no server.
  bool OwnSpec(const std::string &source, TAudioSpec &out);
  // Makes port the source's active input; false when the server refuses.
  bool SetPort(const std::string &source, const std::string &port);

private:
  std::unique_ptr<TPulseClient> m_pulse;
};
