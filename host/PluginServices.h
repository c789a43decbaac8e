// What every Windows part of the plug-in may use: the module instance, the host's main window and
// the warning box, the one way in which a problem is shown to the user.
#pragma once

#include <cstdint>

#include "hostapi/HostInterface.h"

// Stored when the DLL is attached to a process; tests set it to a module that carries the strings.
void SetModuleInstance(void* instance);
// The host's platform data, recorded at every entry call other than About.
void SetHostPlatformData(const PlatformData* platformData);

// The module instance (HINSTANCE) and the host's main window (HWND) of the latest entry call.
void* ModuleInstance();
void* HostWindow();

// A task-modal warning box with the plug-in's name as caption and string `stringId` as text.
void ShowWarningMessage(int16_t stringId);

// True when the host offers the callback; otherwise shows the matching warning and is false.
bool RequireAdvanceState(AdvanceStateProc advanceState);
bool RequireDisplayPixels(DisplayPixelsProc displayPixels);
