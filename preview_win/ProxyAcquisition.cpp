#include "preview_win/ProxyAcquisition.h"

#include <cstdint>
#include <cstring>

#include "engine_host/EngineStrips.h"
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

// A block of memory for the length of one call, disposed whatever the call returns.
class ScopedHostBlock {
 public:
  ScopedHostBlock(const FilterRecord* record, int32_t size)
      : record_(record), handle_(NewHostHandle(record, size)) {
    if (handle_ != nullptr) data_ = static_cast<uint8_t*>(LockHostHandle(record, handle_, true));
  }
  ~ScopedHostBlock() {
    if (data_ != nullptr) UnlockHostHandle(record_, handle_);
    DisposeHostHandle(record_, handle_);
  }
  ScopedHostBlock(const ScopedHostBlock&) = delete;
  ScopedHostBlock& operator=(const ScopedHostBlock&) = delete;

  bool allocated() const { return handle_ != nullptr; }
  uint8_t* data() const { return data_; }

 private:
  const FilterRecord* record_;
  HostHandle handle_;
  uint8_t* data_ = nullptr;
};

// The host's copy of the filter area at the rate, from a host that samples: `request` is in the
// coordinates of the image reduced by the rate, and its pixel (r, c) is image pixel
// (r x rate, c x rate).
int16_t FetchSampledByHost(FilterRecord* record, const Rect& request, int32_t rate,
                           ProxySource* copy) {
  record->inRect = request;
  record->inputRate = rate * kFixedOne;
  if (const int16_t result = record->advanceState()) return result;
  // The request lies inside the image, so even a host that cannot pad serves it as asked.
  if (CheckInputDelivery(*record, request) != 0) return errPlugInHostInsufficient;
  *copy = ProxySourceOf(*record);
  return 0;
}

// The same copy from a host without sampling, which serves every request at full resolution
// whatever inputRate says: one request per row of the copy, for the image row it samples from
// its first to its last sampled column, of which every rate-th pixel is kept in `copy`, rows
// `copyRowBytes` apart.
int16_t FetchSampledRows(FilterRecord* record, const Rect& request, int32_t rate, uint8_t* copy,
                         int32_t copyRowBytes) {
  const int32_t width = Width(request);
  const int32_t pixelBytes = PixelBytes(*record);
  const int32_t left = request.left * rate;
  record->inputRate = kFixedOne;
  for (int32_t r = 0; r < Height(request); ++r) {
    const int32_t row = (request.top + r) * rate;
    const Rect asked{int16_t(row), int16_t(left), int16_t(row + 1),
                     int16_t(left + (width - 1) * rate + 1)};
    record->inRect = asked;
    if (const int16_t result = record->advanceState()) return result;
    if (CheckInputDelivery(*record, asked) != 0) return errPlugInHostInsufficient;
    const auto* src = static_cast<const uint8_t*>(record->inData);
    uint8_t* dst = copy + ptrdiff_t(r) * copyRowBytes;
    for (int32_t c = 0; c < width; ++c)
      std::memcpy(dst + ptrdiff_t(c) * pixelBytes, src + ptrdiff_t(c) * rate * pixelBytes,
                  size_t(pixelBytes));
  }
  return 0;
}

// The filtered proxy starts as the proxy itself, so that every sample the engine leaves alone
// (a transparency plane) is defined.
void InitialiseFilteredProxy(const ProxyState& state, int32_t planes) {
  const int32_t rowBytes = Width(state.proxyRect) * planes;
  const ptrdiff_t stride = ptrdiff_t(Width(state.paddedRect)) * planes;
  const uint8_t* src = state.proxyData + (state.proxyRect.top - state.paddedRect.top) * stride +
                       ptrdiff_t(state.proxyRect.left - state.paddedRect.left) * planes;
  for (int32_t r = 0; r < Height(state.proxyRect); ++r)
    std::memcpy(state.filteredData + ptrdiff_t(r) * rowBytes, src + r * stride, size_t(rowBytes));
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
  const int64_t paddedBytes = int64_t(Width(paddedRect)) * Height(paddedRect) * planes;
  const int64_t filteredBytes = int64_t(Width(proxyRect)) * Height(proxyRect) * planes;
  if (paddedBytes + filteredBytes > INT32_MAX) return memFullErr;
  state.proxyHandle = NewHostHandle(record, int32_t(paddedBytes + filteredBytes));
  if (state.proxyHandle == nullptr) return memFullErr;
  state.proxyData = static_cast<uint8_t*>(LockHostHandle(record, state.proxyHandle, true));
  if (state.proxyData == nullptr) return memPCErr;
  state.filteredData = state.proxyData + paddedBytes;
  state.proxyRect = proxyRect;
  state.paddedRect = paddedRect;

  // The host reduces by the integral rate; the resampler does the rest. The host is asked for
  // no output: the filtered proxy goes into the plug-in's own buffer, so that no host can write
  // it back into the image.
  const int32_t rate = ProxyRate(W, H, proxyRect);
  const int16_t top = int16_t(filterRect.top / rate);
  const int16_t left = int16_t(filterRect.left / rate);
  const Rect request{top, left, int16_t(top + H / rate), int16_t(left + W / rate)};
  record->outRect = Rect{0, 0, 0, 0};
  record->outLoPlane = record->inLoPlane = 0;
  record->outHiPlane = record->inHiPlane = int16_t(planes - 1);
  record->inputPadding = record->outputPadding = plugInWantsEdgeReplication;
  if (record->haveMask || record->isFloating) record->maskRect = Rect{0, 0, 0, 0};

  BuildWeightTable();
  if (record->samplingSupport == 0 && rate > 1) {
    const int32_t copyRowBytes = Width(request) * PixelBytes(*record);
    const int64_t copyBytes = int64_t(copyRowBytes) * Height(request);
    if (copyBytes > INT32_MAX) return memFullErr;
    const ScopedHostBlock copy(record, int32_t(copyBytes));
    if (!copy.allocated()) return memFullErr;
    if (copy.data() == nullptr) return memPCErr;
    if (const int16_t result = FetchSampledRows(record, request, rate, copy.data(), copyRowBytes))
      return result;
    const ProxySource source{copy.data(),  Width(request), Height(request),
                             copyRowBytes, planes,         SampleDepth(*record)};
    ResampleProxy(source, proxyRect, paddedRect, state.proxyData);
  } else {
    ProxySource copy{};
    if (const int16_t result = FetchSampledByHost(record, request, rate, &copy)) return result;
    ResampleProxy(copy, proxyRect, paddedRect, state.proxyData);
  }
  InitialiseFilteredProxy(state, planes);

  // From here on, ReleaseProxy puts back the record as the host left it.
  TakeSnapshot(state, *record);
  record->inData = state.proxyData;
  record->inRect = paddedRect;
  record->inRowBytes = Width(paddedRect) * planes;
  record->outData = state.filteredData;
  record->outRowBytes = Width(proxyRect) * planes;
  record->outRect = proxyRect;
  // The rate stays, by which the engine scales Size down. Both buffers hold bytes under either
  // mode: depth 8 reads as 8 even under RGB48.
  record->inputRate = rate * kFixedOne;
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
  state.filteredData = nullptr;
  if (state.snapshotTaken) {
    std::memcpy(record, &state.snapshot, sizeof(FilterRecord));
    state.snapshotTaken = false;
  }
}
