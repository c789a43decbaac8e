// The host's handle suite (handleProcs version 1, eight procedures) and the parameters handle's
// transfer to and from a file. Handles the plug-in gets from the suite are blocks whose first word
// is the data pointer; every call is checked against the handles the suite made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HostOptions.h"
#include "hostapi/HostInterface.h"

// Fills the suite as the options say (version, count, procedures withheld, sizes untold).
void InitHandleSuite(HandleProcs* procs, const HostOptions& options);

// True when a plug-in would take the suite as usable: version 1, at least 6 procedures, the
// first six set. Otherwise it falls back to Windows global memory.
bool HandleSuiteUsable(const HandleProcs* procs);

// A parameters handle holding `bytes`, made as the plug-in will read it: through the suite when
// it is usable, else in the global-memory form (a moveable block of one pointer holding the
// address of a fixed data block).
Handle NewParametersHandle(const HandleProcs* procs, const std::vector<uint8_t>& bytes);

// The bytes of a handle made by the suite or in the global-memory form; false when it is neither.
bool ReadHandleBytes(Handle handle, std::vector<uint8_t>* bytes, std::string* error);

// Disposes a handle of either kind.
void DisposeAnyHandle(Handle handle);

struct HandleSuiteCounters {
  int32_t live;        // suite handles not disposed
  int32_t badHandles;  // calls with a handle the suite did not make or already disposed
  int32_t lockedLeft;  // live handles still locked
};
HandleSuiteCounters HandleSuiteState();
