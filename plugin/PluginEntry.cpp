#include "plugin/PluginEntry.h"

#include "plugin/RenderDriver.h"
#include "params_win/ParametersStep.h"
#include "ui/AboutBox.h"

namespace {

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
  if (result == nullptr) return;
  // Every step works on the record: without one there is nothing to run.
  if (record == nullptr) {
    *result = filterBadParameters;
    return;
  }
  // For About the record is an AboutRecord, whose platform data is not the run's.
  if (selector != filterSelectorAbout) {
    SetHostPlatformData(static_cast<FilterRecord*>(record)->platformData);
  }
  if (selector < 0 || selector >= kSelectorCount) {
    *result = filterBadParameters;
    return;
  }
  const int32_t code = kSelectorTable[selector](record);
  // The host sees only the low 16 bits of a step's result.
  *result = int16_t(uint16_t(uint32_t(code) & 0xFFFFu));
}
