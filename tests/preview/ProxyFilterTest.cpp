#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine_host/EngineStrips.h"
#include "preview/ProxyFit.h"
#include "preview/ProxyResampler.h"
#include "tests/preview/ProxyReference.h"

namespace {

// The engine run on the resampled proxy as the dialog runs it (PrepareFilter with the proxy
// rectangle at the proxy rate, then FilterPreviewRect on the padded buffer), against the
// reference filter of the reference proxy: random filter areas, preview areas, depths, planes
// and settings.
TEST(FilteredProxy, MatchesTheReferenceOverRandomSizesRatesAndSettings) {
  BuildWeightTable();
  TestRandom random{4117};
  for (int32_t i = 0; i < PROXY_RANDOM_CASES; ++i) {
    const int32_t W = random.Range(1, 700), H = random.Range(1, 700);
    const int32_t AW = random.Range(1, 90), AH = random.Range(1, 70);
    const Rect proxyRect = FitProxyRect(W, H, AW, AH);
    const int32_t pw = proxyRect.right, ph = proxyRect.bottom;
    const int32_t rate = ProxyRate(W, H, proxyRect);
    const int32_t depth = random.Range(0, 1) ? 16 : 8;
    const int32_t planes = random.Range(3, 4);
    const FilterSettings settings{
        {random.Range(1, 10), random.Range(0, 100), random.Range(0, 100), random.Range(0, 100)}};
    const TestImage copyImage =
        MakeImage(W / rate, H / rate, planes, depth, Pattern(random.Range(0, 5)), random);
    const HostCopy copy = MakeHostCopy(copyImage, 3);
    ProxyBuffer buffer = MakeProxyBuffer(pw, ph, planes);
    ResampleProxy(copy.source, proxyRect, buffer.paddedRect, buffer.bytes.data());

    // The host's output buffer for the proxy rectangle; the engine leaves a fourth plane alone.
    const int32_t outRowBytes = pw * planes * (depth == 16 ? 2 : 1);
    std::vector<uint8_t> out(size_t(outRowBytes) * ph, 0);
    if (planes == 4)
      for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x)
          out[size_t(y) * outRowBytes + size_t(x) * 4 + 3] = uint8_t(TransparencyMarker(y, x, 8));

    FilterRecord record{};
    record.planes = int16_t(planes);
    record.filterRect = Rect{0, 0, int16_t(H), int16_t(W)};
    record.inputRate = rate * kFixedOne;
    FilterEngine engine;
    std::vector<uint8_t> working(size_t(WorkingBufferSize(record)));
    LayoutWorkingBuffer(engine, record, working.data());
    record.inData = buffer.bytes.data();
    record.inRect = buffer.paddedRect;
    record.inRowBytes = buffer.Stride();
    record.outRect = proxyRect;
    record.outData = out.data();
    record.outRowBytes = outRowBytes;
    record.depth = 8;
    ASSERT_EQ(PrepareFilter(engine, settings, record, record.outRect), 0);
    FilterPreviewRect(engine, record);

    const TestImage expected =
        ReferenceFilter(ReferenceProxy(copyImage, pw, ph), settings, rate * kFixedOne);
    for (int32_t y = 0; y < ph; ++y)
      for (int32_t x = 0; x < pw; ++x)
        for (int32_t p = 0; p < planes; ++p)
          ASSERT_EQ(out[size_t(y) * outRowBytes + size_t(x) * planes + p], expected.At(y, x, p))
              << W << " x " << H << " in " << AW << " x " << AH << " (proxy " << pw << " x " << ph
              << ", rate " << rate << "), depth " << depth << ", planes " << planes << ", at " << y
              << ", " << x;
  }
}

}  // namespace
