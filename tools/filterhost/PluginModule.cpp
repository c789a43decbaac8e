/*
 * Brings a plug-in module into the process and keeps copies of its PIPL resources. The file's
 * header is read first, so that a module for another machine is refused with a clear message
 * before Windows tries to load it. After the load, Windows calls CollectPipl for each resource,
 * which appends to the list in the PluginModule. Exports can be looked up from then until the
 * module is unloaded.
 */
#include "PluginModule.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// context is the vector to append to. A resource that cannot be loaded is still added, with no
// bytes, so that ParsePipl later reports it as too short. Returning TRUE keeps the enumeration
// going.
BOOL CALLBACK CollectPipl(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context) {
  auto* pipls = reinterpret_cast<std::vector<PiplResource>*>(context);
  PiplResource resource;
  // name may be a small integer id in place of a pointer; reading that as a string would access an
  // invalid address.
  resource.name =
      IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<uintptr_t>(name)) : std::string(name);
  HRSRC info = FindResourceA(module, name, type);
  HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = info ? SizeofResource(module, info) : 0;
  if (data) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Copied, so the bytes remain usable after the module is freed.
    resource.bytes.assign(bytes, bytes + size);
  }
  pipls->push_back(resource);
  return TRUE;
}

// The machine field of a PE file's header, 0 when the file is no PE image or cannot be read.
uint16_t ModuleMachine(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 0;
  uint8_t dos[64], pe[6];
  uint16_t machine = 0;
  if (std::fread(dos, 1, sizeof dos, file) == sizeof dos && dos[0] == 'M' && dos[1] == 'Z') {
    // The last 4 bytes of the 64-byte DOS header hold the offset of the PE header, low byte first.
    const long peOffset = long(dos[60] | dos[61] << 8 | dos[62] << 16 | uint32_t(dos[63]) << 24);
    // Six bytes are enough: the 4-byte signature and the machine field. The bytes 64 86 (hex) give
    // 0x8664, the value for x86-64.
    if (peOffset > 0 && std::fseek(file, peOffset, SEEK_SET) == 0 &&
        std::fread(pe, 1, sizeof pe, file) == sizeof pe && std::memcmp(pe, "PE\0\0", 4) == 0)
      machine = uint16_t(pe[4] | pe[5] << 8);
  }
  std::fclose(file);
  return machine;
}

std::string MachineName(uint16_t machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_I386:
      return "32-bit x86";
    case IMAGE_FILE_MACHINE_AMD64:
      return "64-bit x86-64";
    case IMAGE_FILE_MACHINE_ARM64:
      return "64-bit ARM";
    default:
      char text[32];
      std::snprintf(text, sizeof text, "machine 0x%04X", unsigned(machine));
      return text;
  }
}

#if defined(__x86_64__)
// Chosen by the same test as the code property in PiplChoice.cpp; the two must stay in step.
constexpr uint16_t kOwnMachine = IMAGE_FILE_MACHINE_AMD64;
#else
constexpr uint16_t kOwnMachine = IMAGE_FILE_MACHINE_I386;
#endif

}  // namespace

int32_t LoadPluginModule(const std::string& path, PluginModule* plugin, std::string* error) {
  // A module of another machine cannot be loaded into this process; say which it is, since
  // LoadLibrary would only report a bad image format.
  const uint16_t machine = ModuleMachine(path);
  // Machine 0 means unknown and goes on to LoadLibraryA, whose error is then reported.
  if (machine != 0 && machine != kOwnMachine) {
    *error = "cannot load " + path + ": it is a " + MachineName(machine) +
             " module, and this filterhost is " + MachineName(kOwnMachine) +
             "; use the filterhost of the module's own build";
    return 2;
  }
  // Our own dialogs about missing DLLs would hang a test; report the error instead.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return 2;
  }
  plugin->module = module;
  plugin->pipls.clear();
  // A module without PIPL resources still loads with result 0 and an empty list, which
  // FindFilterPipl turns into an error.
  EnumResourceNamesA(module, "PIPL", CollectPipl, reinterpret_cast<LONG_PTR>(&plugin->pipls));
  return 0;
}

// Clearing the pointer makes a second call do nothing. Addresses got from FindExport must not be
// used after this.
void UnloadPluginModule(PluginModule* plugin) {
  if (plugin->module) FreeLibrary(static_cast<HMODULE>(plugin->module));
  plugin->module = nullptr;
}

void* FindExport(const PluginModule& plugin, const std::string& name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(plugin.module), name.c_str()));
}
