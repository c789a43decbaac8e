// Where the tests find the built module, as a path that Wine maps onto the build folder.
#pragma once

#include <windows.h>

#ifndef HUSHGRAIN_MODULE_PATH
#error "HUSHGRAIN_MODULE_PATH names the built Hushgrain.8bf"
#endif

inline const char* PluginModulePath() { return HUSHGRAIN_MODULE_PATH; }

// The module mapped for reading its resources only: no code of it runs.
inline HMODULE LoadPluginModuleAsData() {
  return LoadLibraryExA(PluginModulePath(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}
