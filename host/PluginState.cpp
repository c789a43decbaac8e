/*
 * Holds the one static PluginState, which the accessors hand out by reference without a lock.
 */
#include "host/PluginState.h"

#include <cstring>

#include "params/ParameterRecord.h"

namespace {

PluginState state;

}  // namespace

PluginState& ThePluginState() { return state; }

FilterEngine& PluginEngine() { return state.engine; }

void ResetPluginState() {
  state.hostPlatformData = nullptr;
  // This also clears rowStateReady, so the next strip rebuilds its column sums.
  std::memset(&state.engine, 0, sizeof state.engine);
  state.workingBuffer = nullptr;
  std::memset(&state.proxy, 0, sizeof state.proxy);
  state.previewFlag = 1;
  std::memset(&state.dialogs, 0, sizeof state.dialogs);
  ResetCurrentParameters();
}
