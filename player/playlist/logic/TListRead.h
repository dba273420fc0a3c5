// How the reading of a playlist file ended, whatever its format.
#pragma once

enum class TListRead {
  Loaded,    // read to its end
  Missing,   // no such file (or it cannot be opened)
  Failed,    // not a document the parser reads: whatever was delivered is void
  Cancelled, // stopped on request
};
