#include "TVolume.h"

#include "PulseClient.h"

#include <algorithm>
#include <pulse/ext-stream-restore.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Channel word half (0..0xFFFF) <-> the server's linear volume (PA_VOLUME_NORM = 100 %).
pa_volume_t ToPa(uint32_t half) {
  return pa_volume_t((uint64_t(half) * PA_VOLUME_NORM + 0x7FFF) / 0xFFFF);
}
uint32_t FromPa(pa_volume_t v) {
  const uint64_t w = (uint64_t(v) * 0xFFFF + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM;
  return uint32_t(std::min<uint64_t>(w, 0xFFFF));
}

bool IsLeft(pa_channel_position_t p) {
  switch (p) {
  case PA_CHANNEL_POSITION_FRONT_LEFT:
  case PA_CHANNEL_POSITION_REAR_LEFT:
  case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
  case PA_CHANNEL_POSITION_SIDE_LEFT:
  case PA_CHANNEL_POSITION_TOP_FRONT_LEFT:
  case PA_CHANNEL_POSITION_TOP_REAR_LEFT:
    return true;
  default:
    return false;
  }
}

bool IsRight(pa_channel_position_t p) {
  switch (p) {
  case PA_CHANNEL_POSITION_FRONT_RIGHT:
  case PA_CHANNEL_POSITION_REAR_RIGHT:
  case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
  case PA_CHANNEL_POSITION_SIDE_RIGHT:
  case PA_CHANNEL_POSITION_TOP_FRONT_RIGHT:
  case PA_CHANNEL_POSITION_TOP_REAR_RIGHT:
    return true;
  default:
    return false;
  }
}

bool InRange(int v) {
  return v >= 0 && v <= 255;
}

TFailure LeftRangeError() {
  return {QStringLiteral("Range error of the left channel [0 to 255].")};
}

TFailure RightRangeError() {
  return {QStringLiteral("Range error of the right channel [0 to 255].")};
}

// The word of one stream: left the loudest left-side channel, right likewise;
// a mono stream or a channel map without sides gives both halves the
// overall level.
uint32_t WordOf(const pa_cvolume &volume, const pa_channel_map &map) {
  pa_volume_t left = 0, right = 0;
  bool anyLeft = false, anyRight = false;
  for (unsigned i = 0; i < volume.channels && i < map.channels; ++i) {
    if (IsLeft(map.map[i])) {
      left = std::max(left, volume.values[i]);
      anyLeft = true;
    } else if (IsRight(map.map[i])) {
      right = std::max(right, volume.values[i]);
      anyRight = true;
    }
  }
  pa_volume_t all = 0;
  for (unsigned i = 0; i < volume.channels; ++i)
    all = std::max(all, volume.values[i]);
  if (!anyLeft)
    left = all;
  if (!anyRight)
    right = all;
  return FromPa(left) | (FromPa(right) << 16);
}

// The channel volumes of a word for a channel map.
pa_cvolume VolumeOf(uint32_t word, const pa_channel_map &map) {
  const pa_volume_t left = ToPa(word & 0xFFFF);
  const pa_volume_t right = ToPa(word >> 16);
  pa_cvolume v{};
  v.channels = map.channels;
  for (unsigned i = 0; i < map.channels; ++i) {
    const pa_channel_position_t pos = map.map[i];
    v.values[i] = IsLeft(pos) ? left : IsRight(pos) ? right : std::max(left, right);
  }
  return v;
}

uint32_t Half(int v) {
  return uint32_t(v) * 256;
}

} // namespace

class TVolumePrivate {
public:
  struct TStream {
    uint32_t index;
    pa_cvolume volume;
    pa_channel_map map;
  };

  // The sink inputs of this process; false when the server was not reached.
  bool ListStreams();
  // The word of this process's streams (the loudest of each half); false
  // when the server was not reached. found tells whether any stream is there.
  bool ReadStreams(uint32_t &word);
  bool WriteStreams(uint32_t word);
  // The server's memory of this program's streams (its stream-restore
  // entry), when it keeps one.
  bool ReadRemembered(uint32_t &word);
  void WriteRemembered(uint32_t word);

  std::string application;
  std::string pid = std::to_string(getpid());
  TPulseClient pulse;
  bool available = false;
  bool found = false;
  std::vector<TStream> streams;
  // The remembered entry as last read: its device and mute stay as they are.
  bool haveEntry = false;
  pa_channel_map entryMap{};
  std::string entryDevice;
  bool entryDeviceSet = false;
  int entryMute = 0;
};

bool TVolumePrivate::ListStreams() {
  if (!pulse.Connect())
    return false;
  streams.clear();
  auto cb = [](pa_context *, const pa_sink_input_info *info, int eol, void *data) {
    auto *self = static_cast<TVolumePrivate *>(data);
    if (eol || !info || !info->has_volume)
      return;
    const char *owner = Pulse().pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (owner && self->pid == owner)
      self->streams.push_back({info->index, info->volume, info->channel_map});
  };
  if (!pulse.Wait(Pulse().pa_context_get_sink_input_info_list(pulse.Context(), cb, this))) {
    pulse.Disconnect();
    return false;
  }
  found = !streams.empty();
  return true;
}

bool TVolumePrivate::ReadStreams(uint32_t &word) {
  if (!ListStreams())
    return false;
  uint32_t left = 0, right = 0;
  for (const TStream &s : streams) {
    const uint32_t w = WordOf(s.volume, s.map);
    left = std::max(left, w & 0xFFFF);
    right = std::max(right, w >> 16);
  }
  if (found)
    word = left | right << 16;
  return true;
}

bool TVolumePrivate::WriteStreams(uint32_t word) {
  if (!ListStreams())
    return false;
  for (const TStream &s : streams) {
    const pa_cvolume v = VolumeOf(word, s.map);
    // A stream that ended meanwhile refuses: nothing to set there.
    if (!pulse.Wait(Pulse().pa_context_set_sink_input_volume(pulse.Context(), s.index, &v, nullptr,
                                                             nullptr))) {
      pulse.Disconnect();
      return false;
    }
  }
  // Streams changed by a client are remembered by the server itself; with
  // none playing the program's entry keeps the level for the next one.
  if (!found)
    WriteRemembered(word);
  return true;
}

bool TVolumePrivate::ReadRemembered(uint32_t &word) {
  if (!pulse.Connect())
    return false;
  struct TRead {
    TVolumePrivate *self;
    std::string key;
    bool got = false;
    uint32_t word = 0;
  } read{this, "sink-input-by-application-name:" + application};
  auto cb = [](pa_context *, const pa_ext_stream_restore_info *info, int eol, void *data) {
    auto *r = static_cast<TRead *>(data);
    if (eol || !info || !info->name || r->key != info->name || info->volume.channels == 0)
      return;
    r->got = true;
    r->word = WordOf(info->volume, info->channel_map);
    r->self->haveEntry = true;
    r->self->entryMap = info->channel_map;
    r->self->entryDeviceSet = info->device != nullptr;
    r->self->entryDevice = info->device ? info->device : "";
    r->self->entryMute = info->mute;
  };
  // A server without the stream memory answers with an error: nothing is
  // remembered then.
  if (!pulse.Wait(Pulse().pa_ext_stream_restore_read(pulse.Context(), cb, &read)) || !read.got)
    return false;
  word = read.word;
  return true;
}

void TVolumePrivate::WriteRemembered(uint32_t word) {
  pa_ext_stream_restore_info info{};
  const std::string key = "sink-input-by-application-name:" + application;
  info.name = key.c_str();
  if (haveEntry)
    info.channel_map = entryMap;
  else
    Pulse().pa_channel_map_init_stereo(&info.channel_map);
  info.volume = VolumeOf(word, info.channel_map);
  info.device = entryDeviceSet ? entryDevice.c_str() : nullptr;
  info.mute = entryMute;
  auto cb = [](pa_context *, int, void *) {};
  (void)pulse.Wait(Pulse().pa_ext_stream_restore_write(pulse.Context(), PA_UPDATE_REPLACE, &info, 1,
                                                       0, cb, nullptr));
}

// ---------------------------------------------------------------------------

TVolume::TVolume(const char *application) : d(std::make_unique<TVolumePrivate>()) {
  d->application = application ? application : "Vidora";
  m_word = 0xFFFF | 0xFFFFu << 16; // a new stream's level
  if (ReadWord() && !d->found) {
    uint32_t remembered = 0;
    if (d->ReadRemembered(remembered))
      m_word = remembered;
  }
}

TVolume::~TVolume() = default;

bool TVolume::ReadWord() {
  uint32_t w = m_word;
  d->available = d->ReadStreams(w);
  if (d->available)
    m_word = w; // a failed read, or no stream, keeps the last word
  return d->available;
}

void TVolume::WriteWord(uint32_t word) {
  m_word = word;
  d->available = d->WriteStreams(word);
}

void TVolume::Apply() {
  d->available = d->WriteStreams(m_word);
}

TStatus TVolume::SetLeft(int v) {
  if (!InRange(v))
    return LeftRangeError();
  ReadWord();
  WriteWord((m_word & 0xFFFF0000u) | Half(v));
  return {};
}

TStatus TVolume::SetRight(int v) {
  if (!InRange(v))
    return RightRangeError();
  ReadWord();
  WriteWord((m_word & 0x0000FFFFu) | (Half(v)) << 16);
  return {};
}

TStatus TVolume::SetVolume(int v) {
  if (!InRange(v))
    return RightRangeError();
  const uint32_t half = Half(v);
  WriteWord(half | half << 16);
  return {};
}

TStatus TVolume::SetLevel(int v) {
  if (!InRange(v))
    return RightRangeError();
  ReadWord();
  const uint32_t left = m_word & 0xFFFF, right = m_word >> 16;
  const uint32_t louder = std::max(left, right);
  const uint32_t target = Half(v);
  auto scaled = [&](uint32_t half) {
    return louder == 0 ? target : uint32_t((uint64_t(half) * target + louder / 2) / louder);
  };
  WriteWord(scaled(left) | scaled(right) << 16);
  return {};
}

int TVolume::GetVolume() {
  ReadWord();
  return int(std::max((m_word & 0xFFFF) >> 8, m_word >> 24));
}

int TVolume::GetLeft() {
  ReadWord();
  return int((m_word & 0xFFFF) >> 8);
}

int TVolume::GetRight() {
  ReadWord();
  return int(m_word >> 24);
}

bool TVolume::Available() const {
  return d->available;
}

bool TVolume::StreamFound() const {
  return d->found;
}

void TVolume::SetConnectTimeout(int ms) {
  d->pulse.SetConnectTimeout(std::chrono::milliseconds(std::max(0, ms)));
}
