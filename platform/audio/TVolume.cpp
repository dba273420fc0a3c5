#include "TVolume.h"

#include "PulseClient.h"

#include <algorithm>
#include <string>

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

} // namespace

class TVolumePrivate {
public:
  bool ReadSink(uint32_t &word);
  bool WriteSink(uint32_t word);
  bool ScaleSink(pa_volume_t loudest);
  bool SetSink(const pa_cvolume &v);

  std::string sink;
  TPulseClient pulse;
  bool available = false;

  // Filled by the sink-info callback.
  bool gotInfo = false;
  pa_cvolume volume{};
  pa_channel_map map{};
  uint32_t sinkIndex = PA_INVALID_INDEX;
};

bool TVolumePrivate::ReadSink(uint32_t &word) {
  if (!pulse.Connect())
    return false;
  gotInfo = false;
  auto cb = [](pa_context *, const pa_sink_info *info, int eol, void *data) {
    auto *self = static_cast<TVolumePrivate *>(data);
    if (eol || !info)
      return;
    self->volume = info->volume;
    self->map = info->channel_map;
    self->sinkIndex = info->index;
    self->gotInfo = true;
  };
  if (!pulse.Wait(pa_context_get_sink_info_by_name(pulse.Context(), sink.c_str(), cb, this)) ||
      !gotInfo) {
    pulse.Disconnect();
    return false;
  }
  // Left: the loudest left-side channel, right likewise; a mono sink or a
  // channel map without sides gives both halves the overall level.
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
  const pa_volume_t all = pa_cvolume_max(&volume);
  if (!anyLeft)
    left = all;
  if (!anyRight)
    right = all;
  word = FromPa(left) | (FromPa(right) << 16);
  return true;
}

bool TVolumePrivate::WriteSink(uint32_t word) {
  uint32_t current = 0;
  if (!ReadSink(current)) // channel layout of the sink
    return false;
  const pa_volume_t left = ToPa(word & 0xFFFF);
  const pa_volume_t right = ToPa(word >> 16);
  pa_cvolume v = volume;
  for (unsigned i = 0; i < v.channels; ++i) {
    const pa_channel_position_t pos = i < map.channels ? map.map[i] : PA_CHANNEL_POSITION_MONO;
    if (IsLeft(pos))
      v.values[i] = left;
    else if (IsRight(pos))
      v.values[i] = right;
    else
      v.values[i] = std::max(left, right);
  }
  return SetSink(v);
}

bool TVolumePrivate::SetSink(const pa_cvolume &v) {
  bool ok = false;
  auto cb = [](pa_context *, int success, void *data) { *static_cast<bool *>(data) = success; };
  if (!pulse.Wait(pa_context_set_sink_volume_by_index(pulse.Context(), sinkIndex, &v, cb, &ok)))
    pulse.Disconnect();
  return ok;
}

bool TVolumePrivate::ScaleSink(pa_volume_t loudest) {
  uint32_t current = 0;
  if (!ReadSink(current))
    return false;
  pa_cvolume v = volume;
  const pa_volume_t max = pa_cvolume_max(&volume);
  for (unsigned i = 0; i < v.channels; ++i)
    v.values[i] =
        max == 0 ? loudest : pa_volume_t((uint64_t(volume.values[i]) * loudest + max / 2) / max);
  return SetSink(v);
}

// ---------------------------------------------------------------------------

TVolume::TVolume(const char *sink) : d(std::make_unique<TVolumePrivate>()) {
  d->sink = sink ? sink : "@DEFAULT_SINK@";
  ReadWord();
}

TVolume::~TVolume() = default;

bool TVolume::ReadWord() {
  uint32_t w = 0;
  d->available = d->ReadSink(w);
  if (d->available)
    m_word = w; // a failed read keeps the last word
  return d->available;
}

void TVolume::WriteWord(uint32_t word) {
  m_word = word;
  d->available = d->WriteSink(word);
}

TStatus TVolume::SetLeft(int v) {
  if (!InRange(v))
    return LeftRangeError();
  ReadWord();
  WriteWord((m_word & 0xFFFF0000u) | uint32_t(v) * 256);
  return {};
}

TStatus TVolume::SetRight(int v) {
  if (!InRange(v))
    return RightRangeError();
  ReadWord();
  WriteWord((m_word & 0x0000FFFFu) | (uint32_t(v) * 256) << 16);
  return {};
}

TStatus TVolume::SetVolume(int v) {
  if (!InRange(v))
    return RightRangeError();
  const uint32_t half = uint32_t(v) * 256;
  WriteWord(half | half << 16);
  return {};
}

TStatus TVolume::SetLevel(int v) {
  if (!InRange(v))
    return RightRangeError();
  d->available = d->ScaleSink(ToPa(uint32_t(v) * 256));
  if (d->available)
    ReadWord();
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

void TVolume::SetConnectTimeout(int ms) {
  d->pulse.SetConnectTimeout(std::chrono::milliseconds(std::max(0, ms)));
}
