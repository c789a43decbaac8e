// The modal parameter dialog: four settings with sliders and edit boxes, a live preview, Load...
// and Save... of parameter files, and a Cancel button that reads Reset with Alt and Default with
// Alt and Shift.
#pragma once

#include <cstdint>

#include "hostapi/HostInterface.h"

// 0 when the user confirmed (OK), 1 when cancelled, else the system's error code for a dialog
// that could not be shown.
int32_t RunParameterDialog(FilterRecord* record);
