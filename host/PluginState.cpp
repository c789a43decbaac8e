#include "host/PluginState.h"

namespace {

PluginState state;

}  // namespace

PluginState& ThePluginState() { return state; }

FilterEngine& PluginEngine() { return state.engine; }

void ResetPluginState() {
  void* moduleInstance = state.moduleInstance;
  state = PluginState{};
  state.moduleInstance = moduleInstance;
}
