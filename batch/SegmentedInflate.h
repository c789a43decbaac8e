// A zlib stream inflated in segments, so that what is inflated can be used while the rest is:
// a walk over the raw deflate data, on a thread lent for it, cuts it at block boundaries ahead of
// the inflate (libdeflate, which inflates only whole streams), and each segment is inflated as a
// stream of its own that follows a stored block of the 32 KB it may reach back to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "batch/ImageFiles.h"

enum class SegmentedInflate {
  whole,       // into exactly the room given, its checksum right
  notStarted,  // no segment was inflated: the walk did not start in time, or the data is not a
               // zlib stream of deflate data
  failed,      // the data does not inflate to the room given, or settled said to stop
};

// Inflates the zlib stream in (data after it is ignored) into out[0 .. length) in segments of
// about segmentBytes of its data. After each, settled(bytes, last) is told how many bytes from
// the start are final, which are not written again; false from it stops the inflate.
SegmentedInflate InflateInSegments(const uint8_t* in, size_t size, uint8_t* out, size_t length,
                                   size_t segmentBytes, const LendThreads& lend,
                                   const std::function<bool(size_t bytes, bool last)>& settled);
