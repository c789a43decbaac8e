// One horizontal band of an image through the engine, with an engine state of its own. The band's
// strips read the real rows above and below the band from the padded input, so that every output
// row equals the one a single pass over the whole image gives (see the README).
#pragma once

#include <atomic>
#include <cstdint>

#include "batch/BatchImage.h"
#include "params/ParameterRecord.h"

// The rows per band of an image of this height for this many threads: several bands per
// thread, so that a thread slowed by other work on its core holds up no more than a small band,
// and at least 64 rows, so that a band's margin rows and the building of its engine state stay
// a small part of its work.
int32_t BandRows(int32_t height, int32_t threads);

// The input that a band's strips read, in the engine's samples (0..32768 for depth 16, the alpha
// in the file's range, as the output takes it): the input pixel under output pixel (0, 0), the
// bytes from one row to the next, and the rectangle of input pixels there are, in the output's
// coordinates. A padded image holds every strip's whole
// input rectangle; where the input ends sooner (the image's pixels alone, or a block with some of
// its neighbours), the engine replicates the edge pixels, as for a host that does not pad.
struct BandInput {
  ImageShape shape;  // the output's
  const uint8_t* origin = nullptr;
  ptrdiff_t rowBytes = 0;
  StripRect held = {0, 0, 0, 0};
};

inline BandInput BandInputOf(const PaddedImage& image) {
  const ImageShape& shape = image.shape;
  return BandInput{shape, image.Row(0), image.rowBytes,
                   StripRect{-kMarginBefore, -kMarginBefore, shape.height + kMarginAfter,
                             shape.width + kMarginAfter}};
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
