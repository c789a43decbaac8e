// The plug-in's process-wide state, all in one place. Everything runs inside the host's calls, one
// at a time, and each piece belongs to one filter run or one dialog at a time; the host's
// per-plug-in data word is never used. The current parameter set is the parameter record's
// (CurrentParameterSet), since the portable code uses it too; ResetPluginState resets it with the
// rest.
#pragma once

#include "engine/FilterEngine.h"
#include "host/HostHandles.h"
#include "hostapi/HostInterface.h"

// The dialog's preview image (preview_win/ProxyAcquisition.h): one dialog, and so one proxy, at a
// time.
struct ProxyState {
  FilterRecord snapshot;  // the host's record, a byte copy, put back by ReleaseProxy
  bool snapshotTaken;
  HostHandle proxyHandle;  // the proxy buffer, or null
  uint8_t* proxyData;      // its locked address, or null: the padded proxy...
  uint8_t* filteredData;   // ...and behind it the filtered proxy, pw x ph packed pixels
  Rect proxyRect;          // (0, 0, ph, pw)
  Rect paddedRect;         // (-10, -10, ph + 11, pw + 11): the buffer's pixels
  bool ready;              // filled, and the record points at it
};

// The open dialogs' windows: the parameter dialog, its preview window and the about box.
struct DialogState {
  FilterRecord* dialogRecord;   // the record of the open parameter dialog
  FilterRecord* previewRecord;  // the record of the one preview window, from its creation
  void* previewBrush;           // HBRUSH of the preview's background, while the window class is
                                // registered
  void* aboutBrush;             // HBRUSH behind the about box's picture, while the box is open
  bool updatingCancelLabel;     // the Cancel button's label is being rewritten
};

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
  // The dialog's preview image, for the life of one dialog.
  ProxyState proxy{};
  // The Preview check box: 1 shows the filtered proxy, 0 the unfiltered one.
  int32_t previewFlag = 1;
  DialogState dialogs{};
};

PluginState& ThePluginState();

// The plug-in's one engine instance.
FilterEngine& PluginEngine();

// Back to the state of a freshly loaded module, the module instance kept, the current parameter
// set at its defaults: for tests. Handles are forgotten, not disposed.
void ResetPluginState();
