#include "preview/ProxyAcquisition.h"

#include <cstring>

#include "host/EngineStrips.h"
#include "host/HostHandles.h"
#include "host/StripDelivery.h"
#include "preview/ProxyFit.h"
#include "preview/ProxyResampler.h"

namespace {

int32_t Width(const Rect& rect) { return rect.right - rect.left; }
int32_t Height(const Rect& rect) { return rect.bottom - rect.top; }

void TakeSnapshot(ProxyState& state, const FilterRecord& record) {
  std::memcpy(&state.snapshot, &record, sizeof(FilterRecord));
  state.snapshotTaken = true;
}

}  // namespace

ProxyState& PluginProxyState() { return ThePluginState().proxy; }

int16_t AcquireProxy(FilterRecord* record, const Rect& previewArea) {
  ProxyState& state = PluginProxyState();
  TakeSnapshot(state, *record);

  const Rect filterRect = record->filterRect;
  const int32_t W = Width(filterRect);
  const int32_t H = Height(filterRect);
  const Rect proxyRect = FitProxyRect(W, H, Width(previewArea), Height(previewArea));
  // An empty filter area or preview area: no proxy, the record as it was.
  if (Width(proxyRect) <= 0) return paramErr;

  record->outRect = proxyRect;
  GrowInputRect(*record);
  const Rect paddedRect = record->inRect;
  const int32_t planes = record->planes;
  const int64_t size = int64_t(Width(paddedRect)) * Height(paddedRect) * planes;
  if (size > INT32_MAX) return memFullErr;
  state.proxyHandle = NewHostHandle(record, int32_t(size));
  if (state.proxyHandle == nullptr) return memFullErr;
  state.proxyData = static_cast<uint8_t*>(LockHostHandle(record, state.proxyHandle, true));
  if (state.proxyData == nullptr) return memPCErr;
  state.proxyRect = proxyRect;
  state.paddedRect = paddedRect;

  // The host reduces by the integral rate; the resampler does the rest.
  const int32_t rate = ProxyRate(W, H, proxyRect);
  Rect& in = record->inRect;
  in.top = int16_t(filterRect.top / rate);
  in.left = int16_t(filterRect.left / rate);
  in.bottom = int16_t(in.top + H / rate);
  in.right = int16_t(in.left + W / rate);
  const Rect requested = in;
  record->outRect = proxyRect;
  record->outLoPlane = record->inLoPlane = 0;
  record->outHiPlane = record->inHiPlane = int16_t(planes - 1);
  record->inputPadding = record->outputPadding = plugInWantsEdgeReplication;
  record->inputRate = rate * kFixedOne;
  if (record->haveMask || record->isFloating) record->maskRect = Rect{0, 0, 0, 0};

  const int16_t result = record->advanceState();
  if (result != 0) return result;
  // The request lies inside the image, so even a host that cannot pad serves it as asked.
  if (CheckStripDelivery(*record, requested, proxyRect) != 0) return errPlugInHostInsufficient;

  BuildWeightTable();
  ResampleProxy(ProxySourceOf(*record), proxyRect, paddedRect, state.proxyData);

  // From here on, ReleaseProxy puts back the record as the host left it.
  TakeSnapshot(state, *record);
  record->inData = state.proxyData;
  record->inRect = paddedRect;
  record->inRowBytes = Width(paddedRect) * planes;
  record->outRect = proxyRect;
  // The proxy's samples are bytes under either mode: depth 8 reads as 8 even under RGB48.
  record->depth = 8;
  state.ready = true;
  return 0;
}

void ReleaseProxy(FilterRecord* record) {
  ProxyState& state = PluginProxyState();
  state.ready = false;
  // A handle whose lock failed is disposed of without an unlock.
  if (state.proxyData != nullptr) UnlockHostHandle(record, state.proxyHandle);
  DisposeHostHandle(record, state.proxyHandle);
  state.proxyHandle = nullptr;
  state.proxyData = nullptr;
  if (state.snapshotTaken) {
    std::memcpy(record, &state.snapshot, sizeof(FilterRecord));
    state.snapshotTaken = false;
  }
}
