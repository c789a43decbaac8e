// What a host takes from a module before it calls it: the PiPL it goes by, the entry point that
// PiPL names for the host's own machine (wx86 for 32-bit, 8664 for 64-bit), and the filter case
// of the image and what the PiPL says about it.
#pragma once

#include <cstdint>
#include <string>

#include "HostOptions.h"
#include "PiplParser.h"
#include "PluginModule.h"
#include "hostapi/HostInterface.h"

using PluginEntryProc = void(HOST_CALLBACK*)(int16_t selector, void* record, intptr_t* data,
                                             int16_t* result);

PiplStepping Stepping(const HostOptions& options);

// Loads options.module and finds its entry point: the first filter PiPL that parses and names an
// entry point for this host's machine, and that export. Returns 0, or 2 with a message on stderr.
int32_t LoadFilterEntry(const HostOptions& options, PluginModule* plugin, PiplInfo* pipl,
                        PluginEntryProc* entry);

// The filter case of an RGB (3 channels) or RGBA (4) image, with or without a selection.
int16_t FilterCaseOf(int32_t channels, bool selection);

// The PiPL's entry for the filter case; without a filter-case table, every case is filtered
// and the source copied.
PiplFilterCase FilterCaseInfo(const PiplInfo& pipl, int16_t filterCase);
