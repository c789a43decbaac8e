// The module's entry point and the services it offers the rest of the plug-in.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

// The module's one export, defined in ModuleMain.cpp so that it is part of the module itself.
extern "C" __declspec(dllexport) void ENTRYPOINT(int16_t selector, void* record, intptr_t* data,
                                                 int16_t* result);

// What ENTRYPOINT does: records the host's platform data, runs the selector's step and writes the
// step's result, cut to its low 16 bits, to `result`.
void HandleEntryCall(int16_t selector, void* record, int16_t* result);

// Stored when the DLL is attached to a process; tests set it to a module that carries the strings.
void SetModuleInstance(void* instance);

// The module instance (HINSTANCE) and the host's main window (HWND) of the latest entry call.
void* ModuleInstance();
void* HostWindow();

// A task-modal warning box with the plug-in's name as caption and string `stringId` as text.
void ShowWarningMessage(int16_t stringId);

// True when the host offers the callback; otherwise shows the matching warning and is false.
bool RequireAdvanceState(AdvanceStateProc advanceState);
bool RequireDisplayPixels(DisplayPixelsProc displayPixels);
