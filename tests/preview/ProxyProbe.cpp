// A filter module for the preview's tests in filterhost: at Start it acquires the proxy for the
// preview area that the environment variable PROXYPROBE gives ("WIDTH HEIGHT", default
// "330 244"), shows the unfiltered proxy through displayPixels as the preview window does, and
// releases it. It filters nothing; Start returns the acquisition's result.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "hostapi/HostInterface.h"
#include "preview_win/ProxyAcquisition.h"

namespace {

void ShowProxy(FilterRecord* record) {
  const ProxyState& state = PluginProxyState();
  if (!state.ready || record->displayPixels == nullptr) return;
  PSPixelMap map = {};
  map.version = 1;
  map.bounds = {record->inRect.top, record->inRect.left, record->inRect.bottom,
                record->inRect.right};
  map.imageMode = plugInModeRGBColor;
  map.rowBytes = record->inRowBytes;
  map.colBytes = record->inHiPlane - record->inLoPlane + 1;
  map.planeBytes = 1;
  map.baseAddr = record->inData;
  const VRect source = {0, 0, state.proxyRect.bottom, state.proxyRect.right};
  HDC context = CreateCompatibleDC(nullptr);
  record->displayPixels(&map, &source, 0, 0, context);
  DeleteDC(context);
}

int16_t StartStep(FilterRecord* record) {
  int width = 330, height = 244;
  if (const char* area = std::getenv("PROXYPROBE")) std::sscanf(area, "%d %d", &width, &height);
  const int16_t result = AcquireProxy(record, Rect{0, 0, int16_t(height), int16_t(width)});
  ShowProxy(record);
  ReleaseProxy(record);
  record->inRect = record->outRect = Rect{0, 0, 0, 0};
  return result;
}

}  // namespace

extern "C" __declspec(dllexport) void ProbeEntry(int16_t selector, void* record, intptr_t*,
                                                 int16_t* result) {
  *result = selector == filterSelectorStart ? StartStep(static_cast<FilterRecord*>(record)) : 0;
}
