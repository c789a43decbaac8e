// The Start step and its strip loop.
#pragma once

#include <cstdint>

#include "hostapi/HostInterface.h"
#include "host/PluginState.h"

int32_t StartStep(FilterRecord* record);
// True for the images the filter declares: RGB or RGB48 with at least 3 planes (a fourth and
// further planes pass through), whose depth agrees with the mode: RGB48 with depth 16 or 0 (the
// mode's own), RGB with any depth but 16. Start answers filterBadMode for any other, before it
// allocates or requests anything.
bool ImageModeSupported(const FilterRecord& record);
int32_t RunStrips(FilterRecord* record);
// What the Continue selector runs: Start has filtered everything, so empty rectangles and 0.
int32_t ContinueStep(FilterRecord* record);
