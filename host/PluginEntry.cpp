#include "host/PluginEntry.h"

#include <windows.h>

#include "host/RenderDriver.h"
#include "params/ParametersStep.h"
#include "ui/AboutBox.h"

namespace {

HINSTANCE moduleInstance = nullptr;
// The host's platform data of the latest entry call other than About.
const PlatformData* hostPlatformData = nullptr;

// String ids of the plug-in's name and of the two warnings about missing callbacks.
constexpr int16_t kPluginNameString = 16000;
constexpr int16_t kNeedsAdvanceStateString = 16996;
constexpr int16_t kNeedsDisplayPixelsString = 16999;

using SelectorStep = int32_t (*)(void* record);

int32_t AboutStep(void* record) { return ShowAboutBox(static_cast<const AboutRecord*>(record)); }

int32_t ParametersSelectorStep(void* record) {
  return ParametersStep(static_cast<FilterRecord*>(record));
}

// The plug-in asks for no buffer space beyond what it allocates itself.
int32_t PrepareStep(void* record) {
  static_cast<FilterRecord*>(record)->bufferSpace = 0;
  return noErr;
}

int32_t StartSelectorStep(void* record) { return StartStep(static_cast<FilterRecord*>(record)); }

int32_t ContinueSelectorStep(void* record) {
  return ContinueStep(static_cast<FilterRecord*>(record));
}

int32_t FinishStep(void*) { return noErr; }

// Indexed by selector.
constexpr SelectorStep kSelectorTable[] = {
    AboutStep,         ParametersSelectorStep, PrepareStep,
    StartSelectorStep, ContinueSelectorStep,   FinishStep,
};
constexpr int16_t kSelectorCount = int16_t(sizeof(kSelectorTable) / sizeof(kSelectorTable[0]));

}  // namespace

void HandleEntryCall(int16_t selector, void* record, int16_t* result) {
  // For About the record is an AboutRecord, whose platform data is not the run's.
  if (selector != filterSelectorAbout) {
    hostPlatformData = static_cast<FilterRecord*>(record)->platformData;
  }
  if (selector < 0 || selector >= kSelectorCount) {
    *result = filterBadParameters;
    return;
  }
  const int32_t code = kSelectorTable[selector](record);
  // The host sees only the low 16 bits of a step's result.
  *result = int16_t(uint16_t(uint32_t(code) & 0xFFFFu));
}

void SetModuleInstance(void* instance) { moduleInstance = static_cast<HINSTANCE>(instance); }

void* ModuleInstance() { return moduleInstance; }

void* HostWindow() { return hostPlatformData != nullptr ? hostPlatformData->hwnd : nullptr; }

void ShowWarningMessage(int16_t stringId) {
  char caption[64] = "";
  char text[256] = "";
  LoadStringA(moduleInstance, UINT(uint16_t(kPluginNameString)), caption, int(sizeof(caption)));
  LoadStringA(moduleInstance, UINT(uint16_t(stringId)), text, int(sizeof(text)));
  MessageBoxA(GetForegroundWindow(), text, caption, MB_OK | MB_ICONWARNING | MB_TASKMODAL);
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
