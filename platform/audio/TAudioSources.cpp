/*
 * Answers questions about capture sources by sending one request at a time over the shared
 * connection and waiting for it. The callbacks run inside that wait and copy what they need into a
 * local of the calling method, since the server's structures last only for the callback. List and
 * Query share a callback that drops monitors, while OwnSpec has its own that keeps them. A wait
 * that does not finish drops the connection, and the next call connects anew.
 */
#include "TAudioSources.h"

#include "PulseClient.h"

#include <cstring>

namespace {

struct Collect {
  std::vector<TAudioSource> sources;
};

// A source with no sink index set can still be a monitor by its device class.
bool IsMonitor(const pa_source_info *info) {
  if (info->monitor_of_sink != PA_INVALID_INDEX)
    return true;
  const char *cls = Pulse().pa_proplist_gets(info->proplist, PA_PROP_DEVICE_CLASS);
  return cls && std::strcmp(cls, "monitor") == 0;
}

TAudioSource FromInfo(const pa_source_info *info) {
  TAudioSource s;
  s.Name = info->name ? info->name : "";
  s.Description = info->description ? info->description : s.Name;
  for (uint32_t i = 0; i < info->n_ports; ++i) {
    const pa_source_port_info *p = info->ports[i];
    TAudioPort port;
    port.Name = p->name ? p->name : "";
    port.Description = p->description && *p->description ? p->description : port.Name;
    // A port whose state the server cannot tell counts as available.
    port.Available = p->available != PA_PORT_AVAILABLE_NO;
    // The active port points into the same array, so comparing addresses finds it. The index is
    // taken before the push: a match on the third port gives 2.
    if (info->active_port == p)
      s.ActivePort = int(s.Ports.size());
    s.Ports.push_back(std::move(port));
  }
  return s;
}

void OnSource(pa_context *, const pa_source_info *info, int eol, void *data) {
  // The closing call has a non-zero eol, negative on an error, and carries no source.
  if (eol || !info || IsMonitor(info))
    return;
  static_cast<Collect *>(data)->sources.push_back(FromInfo(info));
}

const char *GstFormatOf(pa_sample_format_t f) {
  switch (f) {
  case PA_SAMPLE_U8:
    return "U8";
  case PA_SAMPLE_S16LE:
    return "S16LE";
  case PA_SAMPLE_S16BE:
    return "S16BE";
  case PA_SAMPLE_FLOAT32LE:
    return "F32LE";
  case PA_SAMPLE_FLOAT32BE:
    return "F32BE";
  case PA_SAMPLE_S32LE:
    return "S32LE";
  case PA_SAMPLE_S32BE:
    return "S32BE";
  case PA_SAMPLE_S24LE:
    return "S24LE";
  case PA_SAMPLE_S24BE:
    return "S24BE";
  case PA_SAMPLE_S24_32LE:
    return "S24_32LE";
  case PA_SAMPLE_S24_32BE:
    return "S24_32BE";
  default:
    return nullptr; // a-law, mu-law: not offered as raw samples
  }
}

struct SpecQuery {
  bool found = false;
  TAudioSpec spec;
};

void OnSpec(pa_context *, const pa_source_info *info, int eol, void *data) {
  if (eol || !info)
    return;
  auto *q = static_cast<SpecQuery *>(data);
  const char *format = GstFormatOf(info->sample_spec.format);
  // A format without a raw name leaves found false, so OwnSpec fails and its out stays as it was.
  if (!format)
    return;
  q->found = true;
  q->spec.Format = format;
  q->spec.Rate = int(info->sample_spec.rate);
  q->spec.Channels = int(info->sample_spec.channels);
}

} // namespace

TAudioSources::TAudioSources() : m_pulse(std::make_unique<TPulseClient>()) {}
TAudioSources::~TAudioSources() = default;

std::vector<TAudioSource> TAudioSources::List() {
  Collect c;
  if (!m_pulse->Connect())
    return {};
  if (!m_pulse->Wait(Pulse().pa_context_get_source_info_list(m_pulse->Context(), OnSource, &c))) {
    m_pulse->Disconnect();
    return {};
  }
  return c.sources;
}

bool TAudioSources::Query(const std::string &source, TAudioSource &out) {
  Collect c;
  if (source.empty() || !m_pulse->Connect())
    return false;
  if (!m_pulse->Wait(Pulse().pa_context_get_source_info_by_name(m_pulse->Context(), source.c_str(),
                                                                OnSource, &c))) {
    m_pulse->Disconnect();
    return false;
  }
  // An unknown name also ends the wait normally, so it shows only as an empty list, just as a
  // monitor does. The connection is kept.
  if (c.sources.empty())
    return false;
  out = std::move(c.sources.front());
  return true;
}

bool TAudioSources::OwnSpec(const std::string &source, TAudioSpec &out) {
  SpecQuery q;
  if (source.empty() || !m_pulse->Connect())
    return false;
  if (!m_pulse->Wait(Pulse().pa_context_get_source_info_by_name(m_pulse->Context(), source.c_str(),
                                                                OnSpec, &q))) {
    m_pulse->Disconnect();
    return false;
  }
  if (q.found)
    out = q.spec;
  return q.found;
}

bool TAudioSources::SetPort(const std::string &source, const std::string &port) {
  if (source.empty() || port.empty() || !m_pulse->Connect())
    return false;
  bool ok = false;
  auto cb = [](pa_context *, int success, void *data) { *static_cast<bool *>(data) = success; };
  if (!m_pulse->Wait(Pulse().pa_context_set_source_port_by_name(m_pulse->Context(), source.c_str(),
                                                                port.c_str(), cb, &ok)))
    m_pulse->Disconnect();
  // Stays false unless the server's reply reported success, so a time-out reads as a refusal.
  return ok;
}
