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

// Filters output rows first..last - 1 of input into output, in strips of 32 rows from first,
// and leaves them in the file's sample range. rowsDone grows by each strip's rows as it is done.
// Returns false only when the engine's memory cannot be had.
bool FilterBand(const PaddedImage& input, const PackedImage& output, const FilterSettings& settings,
                int32_t first, int32_t last, std::atomic<int64_t>* rowsDone);
