// The Start step and its strip loop.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"
#include "host/PluginState.h"

int32_t StartStep(FilterRecord* record);
int32_t RunStrips(FilterRecord* record);
// What the Continue selector runs: Start has filtered everything, so empty rectangles and 0.
int32_t ContinueStep(FilterRecord* record);
