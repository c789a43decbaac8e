// The Start step and its strip loop.
#pragma once

#include <cstdint>

#include "engine/FilterEngine.h"
#include "host/HostInterface.h"

int32_t StartStep(FilterRecord* record);
int32_t RunStrips(FilterRecord* record);
// What the Continue selector runs: the strip loop inside a Start step, else empty rectangles.
int32_t ContinueStep(FilterRecord* record);

// The plug-in's one engine instance.
FilterEngine& PluginEngine();
