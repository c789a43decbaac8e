// Loading an 8bf module and reading its PiPL resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PiplParser.h"

struct PiplResource {
  std::string name;  // the resource's id ("16000") or name
  std::vector<uint8_t> bytes;
};

struct PluginModule {
  void* module = nullptr;  // HMODULE
  std::vector<PiplResource> pipls;
};

// Loads the module and copies out every resource of type PIPL. Returns 0, or 2 with a message.
int32_t LoadPluginModule(const std::string& path, PluginModule* plugin, std::string* error);
void UnloadPluginModule(PluginModule* plugin);

// Address of an export by name, null when there is none.
void* FindExport(const PluginModule& plugin, const std::string& name);
