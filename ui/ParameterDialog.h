// The modal parameter dialog.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

// 0 when the user confirmed, 1 when cancelled, else the system's error code.
int32_t RunParameterDialog(FilterRecord* record);
