#include "TVolume.h"

#include <algorithm>
#include <chrono>
#include <pulse/pulseaudio.h>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// After a failed connection attempt the server is left alone this long, so a
// missing server costs one time-out, not one per call.
constexpr auto kRetryPause = std::chrono::seconds(3);
// A single request (query or change) may take this long once connected.
constexpr auto kRequestTimeout = std::chrono::milliseconds(1000);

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

} // namespace

class TVolumePrivate {
public:
  ~TVolumePrivate() { Disconnect(); }

  bool Connect();
  void Disconnect();
  // Runs the loop until done() holds or the deadline passes.
  template <class Pred> bool RunUntil(Pred done, Clock::time_point deadline);
  bool Wait(pa_operation *op);
  bool ReadSink(uint32_t &word);
  bool WriteSink(uint32_t word);

  std::string sink;
  pa_mainloop *loop = nullptr;
  pa_context *ctx = nullptr;
  std::chrono::milliseconds connectTimeout{500};
  Clock::time_point retryAfter{};
  bool available = false;

  // Filled by the sink-info callback.
  bool gotInfo = false;
  pa_cvolume volume{};
  pa_channel_map map{};
  uint32_t sinkIndex = PA_INVALID_INDEX;
};

template <class Pred> bool TVolumePrivate::RunUntil(Pred done, Clock::time_point deadline) {
  while (!done()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      return false;
    if (pa_mainloop_prepare(loop, int(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
        pa_mainloop_dispatch(loop) < 0)
      return false;
  }
  return true;
}

bool TVolumePrivate::Connect() {
  if (ctx && pa_context_get_state(ctx) == PA_CONTEXT_READY)
    return true;
  Disconnect();
  if (Clock::now() < retryAfter)
    return false;
  loop = pa_mainloop_new();
  if (loop)
    ctx = pa_context_new(pa_mainloop_get_api(loop), "Vidora");
  // Never start a sound server of our own.
  bool ok = ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
  if (ok) {
    ok = RunUntil(
        [this] {
          const pa_context_state_t s = pa_context_get_state(ctx);
          return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        },
        Clock::now() + connectTimeout);
    ok = ok && pa_context_get_state(ctx) == PA_CONTEXT_READY;
  }
  if (!ok) {
    Disconnect();
    retryAfter = Clock::now() + kRetryPause;
  }
  return ok;
}

void TVolumePrivate::Disconnect() {
  if (ctx) {
    pa_context_disconnect(ctx);
    pa_context_unref(ctx);
    ctx = nullptr;
  }
  if (loop) {
    pa_mainloop_free(loop);
    loop = nullptr;
  }
}

bool TVolumePrivate::Wait(pa_operation *op) {
  if (!op)
    return false;
  const bool ok = RunUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; },
                           Clock::now() + kRequestTimeout);
  if (!ok)
    pa_operation_cancel(op);
  pa_operation_unref(op);
  return ok;
}

bool TVolumePrivate::ReadSink(uint32_t &word) {
  if (!Connect())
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
  if (!Wait(pa_context_get_sink_info_by_name(ctx, sink.c_str(), cb, this)) || !gotInfo) {
    Disconnect();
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
  bool ok = false;
  auto cb = [](pa_context *, int success, void *data) { *static_cast<bool *>(data) = success; };
  if (!Wait(pa_context_set_sink_volume_by_index(ctx, sinkIndex, &v, cb, &ok)))
    Disconnect();
  return ok;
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

void TVolume::SetLeft(int v) {
  if (v < 0 || v > 255)
    throw std::out_of_range("Range error of the left channel [0 to 255].");
  ReadWord();
  WriteWord((m_word & 0xFFFF0000u) | uint32_t(v) * 256);
}

void TVolume::SetRight(int v) {
  if (v < 0 || v > 255)
    throw std::out_of_range("Range error of the right channel [0 to 255].");
  ReadWord();
  WriteWord((m_word & 0x0000FFFFu) | (uint32_t(v) * 256) << 16);
}

void TVolume::SetVolume(int v) {
  if (v < 0 || v > 255)
    throw std::out_of_range("Range error of the right channel [0 to 255].");
  const uint32_t half = uint32_t(v) * 256;
  WriteWord(half | half << 16);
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
  d->connectTimeout = std::chrono::milliseconds(std::max(0, ms));
}
