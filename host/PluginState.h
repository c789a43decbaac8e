// The plug-in's process-wide state, all in one place. Everything runs inside the host's calls, one
// at a time, and each piece belongs to one filter run or one dialog at a time; the host's
// per-plug-in data word is never used. The current parameter set is the parameter record's
// (CurrentParameterSet), since the portable code uses it too.
#pragma once

#include "engine/FilterEngine.h"
#include "host/HostHandles.h"
#include "host/HostInterface.h"

struct PluginState {
  // The module's instance (HINSTANCE), stored when the DLL is attached.
  void* moduleInstance = nullptr;
  // The host's platform data of the latest entry call other than About.
  const PlatformData* hostPlatformData = nullptr;
  // The engine's tables, geometry and cell pointers: prepared and used within one Start call or
  // one dialog.
  FilterEngine engine{};
  // The engine's working buffer: allocated and locked early in Start, disposed at its end.
  HostHandle workingBuffer = nullptr;
};

PluginState& ThePluginState();

// The plug-in's one engine instance.
FilterEngine& PluginEngine();

// Back to the state of a freshly loaded module, the module instance kept: for tests.
void ResetPluginState();
