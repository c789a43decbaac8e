// The Parameters step and the transfers between the host's parameter block and the current set.
#pragma once

#include <cstdint>

#include "hostapi/HostInterface.h"

int32_t ParametersStep(FilterRecord* record);
int32_t LoadCurrentFromHost(FilterRecord* record);
int32_t StoreCurrentToHost(FilterRecord* record);
