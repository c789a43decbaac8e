// The module's own code: the DLL entry function and the exported ENTRYPOINT. Both live here, not in
// the hg_host library, so that the linker keeps them in Hushgrain.8bf.
#include <windows.h>

#include "plugin/PluginEntry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) SetModuleInstance(instance);
  return TRUE;
}

// The host's per-plug-in data word is neither read nor written.
extern "C" void ENTRYPOINT(int16_t selector, void* record, intptr_t*, int16_t* result) {
  HandleEntryCall(selector, record, result);
}
