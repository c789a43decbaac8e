#include "PluginModule.h"

#include <windows.h>

namespace {

BOOL CALLBACK CollectPipl(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context) {
  auto* pipls = reinterpret_cast<std::vector<PiplResource>*>(context);
  PiplResource resource;
  resource.name =
      IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<uintptr_t>(name)) : std::string(name);
  HRSRC info = FindResourceA(module, name, type);
  HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = info ? SizeofResource(module, info) : 0;
  if (data) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    resource.bytes.assign(bytes, bytes + size);
  }
  pipls->push_back(resource);
  return TRUE;
}

}  // namespace

int32_t LoadPluginModule(const std::string& path, PluginModule* plugin, std::string* error) {
  // Our own dialogs about missing DLLs would hang a test; report the error instead.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return 2;
  }
  plugin->module = module;
  plugin->pipls.clear();
  EnumResourceNamesA(module, "PIPL", CollectPipl, reinterpret_cast<LONG_PTR>(&plugin->pipls));
  return 0;
}

void UnloadPluginModule(PluginModule* plugin) {
  if (plugin->module) FreeLibrary(static_cast<HMODULE>(plugin->module));
  plugin->module = nullptr;
}

void* FindExport(const PluginModule& plugin, const std::string& name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(plugin.module), name.c_str()));
}
