/*
 * Turns a module path into a callable entry point and an image's shape into a filter case. The
 * module is loaded first, then its PiPLs are parsed one after another into the same PiplInfo until
 * one suits, and last the export which that one names is looked up. The caller's PiplInfo keeps
 * the chosen PiPL, so the entry for the filter case can be read from it afterwards.
 */
#include "PiplChoice.h"

#include <cstdio>

namespace {

// A host calls the entry point that the code property of its own machine names.
#if defined(__x86_64__)
constexpr const char kCodeProperty[] = "8664";
const std::string* EntryPointName(const PiplInfo& info) {
  return info.hasEntryX64 ? &info.entryX64 : nullptr;
}
#else
constexpr const char kCodeProperty[] = "wx86";
const std::string* EntryPointName(const PiplInfo& info) {
  return info.hasEntryX86 ? &info.entryX86 : nullptr;
}
#endif

// The PiPL a host would use: the first filter PiPL that parses and names an entry point for this
// host's machine.
int32_t FindFilterPipl(const PluginModule& plugin, PiplStepping stepping, PiplInfo* info,
                       std::string* error) {
  if (plugin.pipls.empty()) {
    *error = "the module has no PiPL resource";
    return 2;
  }
  std::string firstError;
  for (const PiplResource& resource : plugin.pipls) {
    std::string parseError;
    if (ParsePipl(resource.bytes.data(), resource.bytes.size(), stepping, info, &parseError) !=
        noErr) {
      // Only the first parse error is kept, and it is reported only when no later PiPL suits.
      if (firstError.empty()) firstError = "PiPL " + resource.name + ": " + parseError;
      continue;
    }
    // A PiPL without a kind property passes as a filter. ParsePipl resets info on each attempt, so
    // on return 0 it holds this PiPL alone.
    if ((!info->hasKind || info->kind == kPiplKindFilter) && EntryPointName(*info)) return 0;
  }
  *error = firstError.empty()
               ? std::string("no PiPL describes a filter with a ") + kCodeProperty + " entry point"
               : firstError;
  return 2;
}

}  // namespace

PiplStepping Stepping(const HostOptions& options) {
  return options.piplUnrounded ? PiplStepping::kAsStored : PiplStepping::kRoundedUp;
}

int32_t LoadFilterEntry(const HostOptions& options, PluginModule* plugin, PiplInfo* pipl,
                        PluginEntryProc* entry) {
  std::string error;
  if (LoadPluginModule(options.module, plugin, &error) != 0 ||
      FindFilterPipl(*plugin, Stepping(options), pipl, &error) != 0) {
    std::fprintf(stderr, "filterhost: %s: %s\n", options.module.c_str(), error.c_str());
    return 2;
  }
  // FindFilterPipl returned 0 only after checking this same pointer, so it is not null here.
  const std::string& entryName = *EntryPointName(*pipl);
  *entry = reinterpret_cast<PluginEntryProc>(FindExport(*plugin, entryName));
  if (!*entry) {
    std::fprintf(stderr, "filterhost: %s exports no %s\n", options.module.c_str(),
                 entryName.c_str());
    return 2;
  }
  return 0;
}

int16_t FilterCaseOf(int32_t channels, bool selection) {
  // A layer with transparency for RGBA, a flat image for RGB.
  if (channels == 4)
    return selection ? filterCaseEditableTransparencyWithSelection
                     : filterCaseEditableTransparencyNoSelection;
  return selection ? filterCaseFlatImageWithSelection : filterCaseFlatImageNoSelection;
}

// Filter cases count from 1 and the table from 0: case 1 reads entry 0, case 7 entry 6, so
// filterCase must lie in 1 to 7.
PiplFilterCase FilterCaseInfo(const PiplInfo& pipl, int16_t filterCase) {
  return pipl.hasFilterCases ? pipl.filterCases[filterCase - 1] : PiplFilterCase{1, 1, 0, 0};
}
