/*
 * Keeps the module instance and the host's platform data in the shared plug-in state, and shows
 * warnings from the module's string resources. A missing callback leads through
 * ShowWarningMessage, which takes its strings from the instance set earlier.
 */
#include "host/PluginServices.h"

#include <windows.h>

#include "host/PluginState.h"

void SetModuleInstance(void* instance) { ThePluginState().moduleInstance = instance; }

void SetHostPlatformData(const PlatformData* platformData) {
  ThePluginState().hostPlatformData = platformData;
}

void* ModuleInstance() { return ThePluginState().moduleInstance; }

void* HostWindow() {
  // Only the pointer is stored, so the host's platform data must still be alive at each call.
  const PlatformData* platformData = ThePluginState().hostPlatformData;
  return platformData != nullptr ? platformData->hwnd : nullptr;
}

void ShowWarningMessage(int16_t stringId) {
  auto* instance = static_cast<HINSTANCE>(ModuleInstance());
  char caption[64] = "";
  char text[256] = "";
  LoadStringA(instance, UINT(uint16_t(kPluginNameString)), caption, int(sizeof(caption)));
  // The uint16_t step keeps a negative id from sign-extending: -1 becomes 65535. Text beyond 255
  // characters is cut.
  LoadStringA(instance, UINT(uint16_t(stringId)), text, int(sizeof(text)));
  // Owned by the host's window; the foreground window, which may be another program's, only
  // when the host gave none.
  HWND owner = static_cast<HWND>(HostWindow());
  if (owner == nullptr) owner = GetForegroundWindow();
  MessageBoxA(owner, text, caption, MB_OK | MB_ICONWARNING | MB_TASKMODAL);
}

bool RequireAdvanceState(AdvanceStateProc advanceState) {
  if (advanceState != nullptr) return true;
  ShowWarningMessage(kNeedsAdvanceStateString);
  return false;
}

bool RequireDisplayPixels(DisplayPixelsProc displayPixels) {
  if (displayPixels != nullptr) return true;
  ShowWarningMessage(kNeedsDisplayPixelsString);
  return false;
}
