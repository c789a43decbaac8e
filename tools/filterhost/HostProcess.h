// What filterhost sets up in its own process, as a host does before it loads a module: a report
// of a crash instead of the system's dialog, the system's common controls, and the top-level
// window that owns the plug-in's dialogs.
#pragma once

#include "HostOptions.h"

// From here on, a fault anywhere in the process prints the exception and its address on stderr
// and ends the process with exit status 3.
void InstallCrashReport();

// A host process registers the system's common controls (the trackbars among them) before it
// loads a plug-in; --no-common-controls leaves them out, as some hosts do.
void RegisterCommonControls(const HostOptions& options);

// filterhost's own top-level window (an HWND) for platformData, shown without activation; null
// where none can be made (Wine without an X display).
void* CreateHostWindow();

// Moves the window to (40, 40) and makes it 640 x 480, the size of a document window.
void SizeAsDocumentWindow(void* window);
