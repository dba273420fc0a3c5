// Completes an AVI file whose writer could not finish it (a full disk, a
// write error, a wait that ran out): the header's lengths and the indexes
// are rebuilt from the chunks that are whole, so every player reads the
// file to its end; a file beyond 1 GB gets each RIFF part's standard
// indexes and the streams' super indexes as well as the first part's legacy
// index. Internal to platform/media; the capture graph calls it.
#pragma once

#include "TResult.h"

#include <QString>
#include <cstdint>

struct TAviRepair {
  uint32_t VideoFrames = 0; // frames of the first video stream kept (every part)
  uint32_t Parts = 0;       // RIFF parts kept
  uint32_t Chunks = 0;      // data chunks indexed (every stream)
  int64_t DroppedBytes = 0; // a cut last chunk, and frames given up for the index
};

// Rewrites file in place. A cut last chunk is dropped; where the disk has
// no room for the index, frames at the end make way for it. Fails (and
// leaves the file as it is) when the file is no AVI or holds no whole chunk.
TResult<TAviRepair> RepairAvi(const QString &file);
