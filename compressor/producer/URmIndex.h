// Seek index for RealMedia files. ffmpeg's rm muxer writes no INDX chunk and
// leaves the PROP index offset at 0, so players that seek through the index
// (GStreamer's demuxer among them) cannot seek in its output. Plain C++ so the
// encoder adapter starts fast and needs no Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rmindex {

// One record of an INDX chunk: where a packet a player may start at lies.
struct TIndexEntry {
  uint32_t Timestamp = 0;    // milliseconds
  uint32_t Offset = 0;       // file offset of the packet header
  uint32_t PacketNumber = 0; // count of packets before it in the data chunk
};

struct TStreamIndex {
  uint16_t StreamNumber = 0;
  std::vector<TIndexEntry> Entries;
};

enum class TIndexResult {
  Indexed, // the file now carries an index
  Skipped, // left exactly as it was (already indexed, or a layout we do not rewrite)
  Failed   // a write failed part-way: the file must be thrown away
};

// Adds one INDX chunk per stream after the packets of a single-DATA-chunk
// file, points PROP at it, corrects the DATA chunk size and clears the DATA
// chunk's packet count (see AddIndex). Validates the
// whole layout before writing anything; message says why on Skipped/Failed.
TIndexResult AddIndex(const std::string &path, std::string &message);

// The index entries AddIndex would write (empty with a message when the layout
// is not one it rewrites). Exposed for tests.
std::vector<TStreamIndex> ScanIndex(const std::string &path, std::string &message);

} // namespace rmindex
