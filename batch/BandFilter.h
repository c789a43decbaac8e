// One horizontal band of an image through the engine, with an engine state of its own. The band's
// strips read the real rows above and below the band from the padded input, so that every output
// row equals the one a single pass over the whole image gives (see the README).
#pragma once

#include <atomic>
#include <cstdint>

#include "params/ParameterRecord.h"
#include "batch/BatchImage.h"

// The rows per band of an image of this height for this many threads: several bands per
// thread, so that a thread slowed by other work on its core holds up no more than a small band,
// and at least 64 rows, so that a band's margin rows and the building of its engine state stay
// a small part of its work.
int32_t BandRows(int32_t height, int32_t threads);

// The rows a band's strips read: pixel (0, 0) and the bytes from one row to the next, in the
// engine's samples (0..32768 for depth 16). A padded input has the margins of PaddedImage around
// it; an unpadded one is the image's pixels alone, and the engine replicates its edges itself, as
// for a host that does not pad, with the same result.
struct BandInput {
  ImageShape shape;
  const uint8_t* origin = nullptr;
  ptrdiff_t rowBytes = 0;
  bool padded = false;
};

inline BandInput BandInputOf(const PaddedImage& image) {
  return BandInput{image.shape, image.Row(0), image.rowBytes, true};
}

// Filters output rows first..last - 1 of input into output, in strips of 32 rows from first,
// and leaves them in the file's sample range. rowsDone grows by each strip's rows as it is done.
// Returns false only when the engine's memory cannot be had.
bool FilterBand(const BandInput& input, const PackedImage& output, const FilterSettings& settings,
                int32_t first, int32_t last, std::atomic<int64_t>* rowsDone);
inline bool FilterBand(const PaddedImage& input, const PackedImage& output,
                       const FilterSettings& settings, int32_t first, int32_t last,
                       std::atomic<int64_t>* rowsDone) {
  return FilterBand(BandInputOf(input), output, settings, first, last, rowsDone);
}
