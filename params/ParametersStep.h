// The Parameters step and the transfers between the host's parameter block and the current set.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

int32_t ParametersStep(FilterRecord* record);
int32_t LoadCurrentFromHost(FilterRecord* record);
int32_t StoreCurrentToHost(FilterRecord* record);

// Result for a host block with a foreign signature.
constexpr int32_t kForeignBlockResult = 2010;
