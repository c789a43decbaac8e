// The module's entry point and the services it offers the rest of the plug-in.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

extern "C" __declspec(dllexport) void ENTRYPOINT(int16_t selector, void* record, intptr_t* data,
                                                 int16_t* result);

// The module instance (HINSTANCE) and the host's main window (HWND) of the latest entry call.
void* ModuleInstance();
void* HostWindow();

// A task-modal warning box with the plug-in's name as caption and string `stringId` as text.
void ShowWarningMessage(int16_t stringId);

// True when the host offers the callback; otherwise shows the matching warning and is false.
bool RequireAdvanceState(AdvanceStateProc advanceState);
bool RequireDisplayPixels(DisplayPixelsProc displayPixels);
