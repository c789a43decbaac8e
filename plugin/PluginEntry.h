// The module's entry point and its selector dispatch.
#pragma once

#include <cstdint>

#include "hostapi/HostInterface.h"
#include "host/PluginServices.h"  // what the entry call records for the rest of the plug-in

// The module's one export, defined in ModuleMain.cpp so that it is part of the module itself.
extern "C" __declspec(dllexport) void ENTRYPOINT(int16_t selector, void* record, intptr_t* data,
                                                 int16_t* result);

// What ENTRYPOINT does: records the host's platform data, runs the selector's step and writes the
// step's result, cut to its low 16 bits, to `result`. A call without a record is answered with
// filterBadParameters; one without `result` does nothing.
void HandleEntryCall(int16_t selector, void* record, int16_t* result);
