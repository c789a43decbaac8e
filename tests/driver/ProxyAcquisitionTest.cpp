// The proxy acquisition through a fake host: the request at the proxy rate, the proxy against
// the reference resampler, the record while the proxy is in place, and the record put back,
// all its bytes, on every path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "host/PluginState.h"
#include "preview_win/ProxyAcquisition.h"
#include "tests/engine/EngineHarness.h"
#include "tests/preview/ProxyReference.h"

namespace {

bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

std::string RectText(const Rect& r) {
  return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) +
         "," + std::to_string(r.right);
}

bool SameBytes(const FilterRecord& a, const FilterRecord& b) {
  return std::memcmp(&a, &b, sizeof(FilterRecord)) == 0;
}

// The host's copy at an integral rate, as the fake host serves it: pixel (r, c) of inRect is
// image pixel (r x rate, c x rate).
TestImage HostCopyOf(const FakeImage& image, const Rect& inRect, int32_t rate) {
  const int32_t w = inRect.right - inRect.left, h = inRect.bottom - inRect.top;
  TestImage copy{w, h, image.planes, image.depth,
                 std::vector<int32_t>(size_t(w) * h * image.planes)};
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c)
      for (int32_t p = 0; p < image.planes; ++p)
        copy.At(r, c, p) = image.At((inRect.left + c) * rate, (inRect.top + r) * rate, p);
  return copy;
}

// Every pixel of the padded buffer against the reference proxy, margins included.
void ExpectProxyMatches(const ProxyState& state, const TestImage& expected) {
  const int32_t pw = state.proxyRect.right, ph = state.proxyRect.bottom;
  const int32_t planes = expected.planes;
  const int32_t stride = (pw + 21) * planes;
  for (int32_t r = -10; r < ph + 11; ++r)
    for (int32_t c = -10; c < pw + 11; ++c)
      for (int32_t p = 0; p < planes; ++p)
        ASSERT_EQ(state.proxyData[size_t(r + 10) * stride + size_t(c + 10) * planes + p],
                  expected.At(std::clamp(r, 0, ph - 1), std::clamp(c, 0, pw - 1), p))
            << "at " << r << ", " << c;
}

// The filtered proxy's buffer before the engine's first pass: the proxy, every plane.
void ExpectFilteredStartsAsProxy(const ProxyState& state, const TestImage& expected) {
  const int32_t pw = state.proxyRect.right, ph = state.proxyRect.bottom;
  for (int32_t r = 0; r < ph; ++r)
    for (int32_t c = 0; c < pw; ++c)
      for (int32_t p = 0; p < expected.planes; ++p)
        ASSERT_EQ(state.filteredData[(size_t(r) * pw + c) * expected.planes + p],
                  expected.At(r, c, p))
            << "at " << r << ", " << c;
}

class ProxyAcquisitionTest : public testing::Test {
 protected:
  // Each case begins with no proxy and no snapshot.
  void SetUp() override { ResetPluginState(); }
  void TearDown() override {
    ReleaseProxy(&host.record);
    TearDownFakeHost(host);
  }
  FakeHost host;
};

struct AcquireCase {
  int32_t imageWidth, imageHeight, planes, depth;
  Rect filterRect;
  int32_t areaWidth, areaHeight;
  int32_t pw, ph, rate;
  Rect inRect;  // the request: the filter rectangle divided by the rate
  int32_t recordDepth = -1;  // the record's depth as the host sets it; -1 for the image's
};

void PrintTo(const AcquireCase& c, std::ostream* os) {
  *os << RectText(c.filterRect) << " of " << c.imageWidth << " x " << c.imageHeight << ", "
      << c.planes << " planes, " << c.depth << " bits, in " << c.areaWidth << " x " << c.areaHeight
      << (c.recordDepth >= 0 ? ", depth " + std::to_string(c.recordDepth) : std::string());
}

class AcquireProxyCases : public ProxyAcquisitionTest,
                          public testing::WithParamInterface<AcquireCase> {};

TEST_P(AcquireProxyCases, FetchesAtTheRateAndPutsTheRecordBack) {
  const AcquireCase& c = GetParam();
  for (bool hostHandles : {true, false}) {
    SCOPED_TRACE(hostHandles ? "host handles" : "global memory");
    SetUpFakeHost(host, NoisyImage(c.imageWidth, c.imageHeight, c.planes, c.depth), c.filterRect,
                  hostHandles);
    FilterRecord& record = host.record;
    if (c.recordDepth >= 0) record.depth = c.recordDepth;
    const int32_t hostDepth = record.depth;
    record.haveMask = 1;  // no mask is asked for
    ASSERT_EQ(
        AcquireProxy(&record, Rect{7, 9, int16_t(7 + c.areaHeight), int16_t(9 + c.areaWidth)}), 0);
    const ProxyState& state = PluginProxyState();
    ASSERT_TRUE(state.ready);

    // One request: the copy at the rate, no output at all, edge replication.
    ASSERT_EQ(host.advanceCalls, 1);
    EXPECT_TRUE(SameRect(host.inRects[0], c.inRect)) << RectText(host.inRects[0]);
    EXPECT_TRUE(SameRect(host.outRects[0], Rect{0, 0, 0, 0})) << RectText(host.outRects[0]);
    const FilterRecord& asked = host.delivered;
    EXPECT_EQ(asked.inputRate, c.rate * 65536);
    EXPECT_EQ(asked.inLoPlane, 0);
    EXPECT_EQ(asked.inHiPlane, c.planes - 1);
    EXPECT_EQ(asked.outLoPlane, 0);
    EXPECT_EQ(asked.outHiPlane, c.planes - 1);
    EXPECT_EQ(asked.inputPadding, -1);
    EXPECT_EQ(asked.outputPadding, -1);
    EXPECT_TRUE(SameRect(asked.maskRect, Rect{0, 0, 0, 0}));

    // The record points at the proxy.
    EXPECT_EQ(record.inData, state.proxyData);
    EXPECT_TRUE(SameRect(record.inRect, Rect{-10, -10, int16_t(c.ph + 11), int16_t(c.pw + 11)}));
    EXPECT_EQ(record.inRowBytes, (c.pw + 21) * c.planes);
    EXPECT_TRUE(SameRect(record.outRect, Rect{0, 0, int16_t(c.ph), int16_t(c.pw)}));
    EXPECT_EQ(record.depth, 8);
    EXPECT_EQ(record.inputRate, c.rate * 65536);
    const TestImage proxy = ReferenceProxy(HostCopyOf(host.image, c.inRect, c.rate), c.pw, c.ph);
    ExpectProxyMatches(state, proxy);
    // The filtered proxy goes into the plug-in's own buffer, which starts as the proxy.
    EXPECT_EQ(record.outData, state.filteredData);
    EXPECT_EQ(record.outRowBytes, c.pw * c.planes);
    ExpectFilteredStartsAsProxy(state, proxy);

    // Released: the record as the host left it after the request, every byte; depth restored.
    ReleaseProxy(&record);
    EXPECT_FALSE(state.ready);
    EXPECT_EQ(state.proxyHandle, nullptr);
    EXPECT_EQ(state.proxyData, nullptr);
    EXPECT_TRUE(SameBytes(record, host.delivered));
    EXPECT_EQ(record.depth, hostDepth);
    EXPECT_TRUE(host.live.empty());
    EXPECT_EQ(host.handlesCreated, host.handlesDisposed);
    TearDownFakeHost(host);
    host = FakeHost{};
  }
}

const Rect kWhole{0, 0, 90, 120};

const std::vector<AcquireCase> kAcquireCases{
    {3000, 2000, 3, 8, {0, 0, 2000, 3000}, 330, 244, 330, 220, 9, {0, 0, 222, 333}},
    {2000, 3000, 3, 8, {0, 0, 3000, 2000}, 330, 244, 163, 244, 12, {0, 0, 250, 166}},
    {300, 200, 3, 8, {0, 0, 200, 300}, 330, 244, 300, 200, 1, {0, 0, 200, 300}},
    {660, 488, 4, 8, {0, 0, 488, 660}, 330, 244, 330, 244, 1, {0, 0, 488, 660}},
    {990, 732, 3, 16, {0, 0, 732, 990}, 330, 244, 330, 244, 2, {0, 0, 366, 495}},
    // RGB48 from a host that leaves depth 0: the copy is read as 16-bit samples.
    {990, 732, 3, 16, {0, 0, 732, 990}, 330, 244, 330, 244, 2, {0, 0, 366, 495}, 0},
    {660, 1, 3, 8, {0, 0, 1, 660}, 330, 244, 330, 1, 1, {0, 0, 1, 660}},
    // Not at (0, 0): the request starts at the corner divided by the rate.
    {400, 300, 3, 8, {50, 70, 290, 390}, 100, 80, 100, 75, 3, {16, 23, 96, 129}},
    {257, 190, 4, 16, {3, 5, 190, 257}, 120, 90, 120, 89, 2, {1, 2, 94, 128}},
    // Too thin to round to a row: a proxy one pixel high, the rate capped by the height.
    {3000, 2, 3, 8, {0, 0, 2, 3000}, 330, 244, 330, 1, 2, {0, 0, 1, 1500}},
};
INSTANTIATE_TEST_SUITE_P(Cases, AcquireProxyCases, testing::ValuesIn(kAcquireCases));

// A host without sampling serves every request at full resolution: the plug-in asks for each
// row of the copy at rate 1 and keeps every rate-th pixel, so that the proxy is the one a
// sampling host gives.
class AcquireProxyWithoutSampling : public ProxyAcquisitionTest,
                                    public testing::WithParamInterface<AcquireCase> {};

TEST_P(AcquireProxyWithoutSampling, GathersTheSameCopyRowByRow) {
  const AcquireCase& c = GetParam();
  SetUpFakeHost(host, NoisyImage(c.imageWidth, c.imageHeight, c.planes, c.depth), c.filterRect,
                true);
  host.record.samplingSupport = 0;
  host.ignoresRate = true;
  FilterRecord& record = host.record;
  if (c.recordDepth >= 0) record.depth = c.recordDepth;
  ASSERT_EQ(AcquireProxy(&record, Rect{0, 0, int16_t(c.areaHeight), int16_t(c.areaWidth)}), 0);
  const ProxyState& state = PluginProxyState();
  ASSERT_TRUE(state.ready);
  const int32_t rows = c.rate > 1 ? c.inRect.bottom - c.inRect.top : 1;
  ASSERT_EQ(host.advanceCalls, rows);
  for (int32_t r = 0; r < rows && c.rate > 1; ++r) {
    const int16_t row = int16_t((c.inRect.top + r) * c.rate);
    const int16_t left = int16_t(c.inRect.left * c.rate);
    const Rect expected{row, left, int16_t(row + 1),
                        int16_t(left + (c.inRect.right - c.inRect.left - 1) * c.rate + 1)};
    ASSERT_TRUE(SameRect(host.inRects[size_t(r)], expected)) << RectText(host.inRects[size_t(r)]);
    ASSERT_TRUE(SameRect(host.outRects[size_t(r)], Rect{0, 0, 0, 0}));
  }
  EXPECT_EQ(host.delivered.inputRate, 65536);
  // The engine still scales Size down by the rate.
  EXPECT_EQ(record.inputRate, c.rate * 65536);
  ExpectProxyMatches(state, ReferenceProxy(HostCopyOf(host.image, c.inRect, c.rate), c.pw, c.ph));

  ReleaseProxy(&record);
  EXPECT_TRUE(SameBytes(record, host.delivered));
  EXPECT_TRUE(host.live.empty());  // the copy's block too
  EXPECT_EQ(host.handlesCreated, host.handlesDisposed);
}

INSTANTIATE_TEST_SUITE_P(Cases, AcquireProxyWithoutSampling, testing::ValuesIn(kAcquireCases));

// A failing row ends the acquisition; the copy's block is freed and the record put back.
TEST_F(ProxyAcquisitionTest, AFailingRowRequestWithoutSamplingEndsTheAcquisition) {
  SetUpFakeHost(host, NoisyImage(400, 300, 4, 16), Rect{0, 0, 300, 400}, true);
  host.record.samplingSupport = 0;
  host.ignoresRate = true;
  host.failOnCall = 3;
  host.failCode = -128;
  FilterRecord before;
  std::memcpy(&before, &host.record, sizeof before);
  EXPECT_EQ(AcquireProxy(&host.record, Rect{0, 0, 80, 100}), -128);
  EXPECT_EQ(host.advanceCalls, 3);
  EXPECT_FALSE(PluginProxyState().ready);
  EXPECT_EQ(host.handlesCreated - host.handlesDisposed, 1);  // the proxy's, until released
  ReleaseProxy(&host.record);
  EXPECT_TRUE(SameBytes(host.record, before));
  EXPECT_TRUE(host.live.empty());
}

// Whatever output a host hands over anyway is left alone: the preview never writes to it.
TEST_F(ProxyAcquisitionTest, OutputTheHostHandsOverAnywayIsNotUsed) {
  const std::vector<std::function<void(FilterRecord&)>> tampers = {
      [](FilterRecord& r) { r.outData = nullptr; },
      [](FilterRecord& r) { r.outRowBytes = 1; },
      [](FilterRecord& r) {
        r.outRect = Rect{0, 0, 5, 5};
      },
  };
  for (const auto& tamper : tampers) {
    SetUpFakeHost(host, NoisyImage(120, 90, 3, 8), kWhole, true);
    host.tamper = tamper;
    ASSERT_EQ(AcquireProxy(&host.record, Rect{0, 0, 40, 50}), 0);
    EXPECT_EQ(host.record.outData, PluginProxyState().filteredData);
    EXPECT_EQ(host.record.outRowBytes, 50 * 3);
    EXPECT_TRUE(SameRect(host.record.outRect, PluginProxyState().proxyRect));
    ReleaseProxy(&host.record);
    TearDownFakeHost(host);
    host = FakeHost{};
  }
}

// Every failed acquisition leaves the record, once released, as it was before: all its bytes.
struct FailureCase {
  const char* name;
  std::function<void(FakeHost&)> arrange;
  Rect filterRect;
  int32_t areaWidth, areaHeight;
  int16_t result;
  int32_t advanceCalls;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class AcquireProxyFailures : public ProxyAcquisitionTest,
                             public testing::WithParamInterface<FailureCase> {};

TEST_P(AcquireProxyFailures, ReleaseRestoresTheRecordFromBeforeTheAcquisition) {
  const FailureCase& c = GetParam();
  SetUpFakeHost(host, NoisyImage(120, 90, 3, 16), c.filterRect, true);
  c.arrange(host);
  FilterRecord& record = host.record;
  FilterRecord before;
  std::memcpy(&before, &record, sizeof before);

  EXPECT_EQ(AcquireProxy(&record, Rect{0, 0, int16_t(c.areaHeight), int16_t(c.areaWidth)}),
            c.result);
  const ProxyState& state = PluginProxyState();
  EXPECT_FALSE(state.ready);
  EXPECT_EQ(host.advanceCalls, c.advanceCalls);
  EXPECT_TRUE(state.proxyData == nullptr || record.inData != state.proxyData);
  EXPECT_NE(record.depth, 8);

  ReleaseProxy(&record);
  EXPECT_TRUE(SameBytes(record, before));
  EXPECT_EQ(state.proxyHandle, nullptr);
  EXPECT_TRUE(host.live.empty());
  EXPECT_EQ(host.handlesCreated, host.handlesDisposed);
  for (const FakeHandle* handle : host.live) EXPECT_EQ(handle->locks, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcquireProxyFailures,
    testing::ValuesIn(std::vector<FailureCase>{
        {"NoMemory", [](FakeHost& h) { h.failNew = true; }, kWhole, 50, 40, -108, 0},
        {"NoLock", [](FakeHost& h) { h.failLockMoveHigh = true; }, kWhole, 50, 40, -114, 0},
        {"AdvanceStateFails",
         [](FakeHost& h) {
           h.failOnCall = 1;
           h.failCode = -128;
         },
         kWhole, 50, 40, -128, 1},
        {"NoInData", [](FakeHost& h) { h.tamper = [](FilterRecord& r) { r.inData = nullptr; }; },
         kWhole, 50, 40, -30900, 1},
        {"ShortInRows", [](FakeHost& h) { h.tamper = [](FilterRecord& r) { r.inRowBytes -= 1; }; },
         kWhole, 50, 40, -30900, 1},
        {"SmallerInRect",
         [](FakeHost& h) { h.tamper = [](FilterRecord& r) { r.inRect.bottom -= 1; }; }, kWhole, 50,
         40, -30900, 1},
        {"FewerPlanes", [](FakeHost& h) { h.tamper = [](FilterRecord& r) { r.inHiPlane -= 1; }; },
         kWhole, 50, 40, -30900, 1},
        // Nothing to show: no proxy, no request.
        {"EmptyFilterArea", [](FakeHost&) {}, Rect{10, 10, 10, 50}, 50, 40, -50, 0},
        {"NoPreviewWidth", [](FakeHost&) {}, kWhole, 0, 40, -50, 0},
        {"NoPreviewHeight", [](FakeHost&) {}, kWhole, 50, 0, -50, 0},
    }),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ProxyAcquisitionTest, ReleaseWithoutAcquisitionChangesNothing) {
  SetUpFakeHost(host, NoisyImage(20, 10, 3, 8), Rect{0, 0, 10, 20}, true);
  FilterRecord before;
  std::memcpy(&before, &host.record, sizeof before);
  ReleaseProxy(&host.record);
  ReleaseProxy(&host.record);
  EXPECT_TRUE(SameBytes(host.record, before));
}

// Random images, filter rectangles and preview areas: the request always lies inside the image
// (so a host that cannot pad serves it as asked), the proxy equals the reference, and the
// record comes back as the host left it.
TEST_F(ProxyAcquisitionTest, RandomAreasMatchTheReferenceAndRequestOnlyImagePixels) {
  TestRandom random{99};
  for (int32_t i = 0; i < 40; ++i) {
    const int32_t width = random.Range(1, 300), height = random.Range(1, 300);
    const int32_t top = random.Range(0, height - 1), left = random.Range(0, width - 1);
    const Rect filterRect{int16_t(top), int16_t(left), int16_t(random.Range(top + 1, height)),
                          int16_t(random.Range(left + 1, width))};
    const int32_t planes = random.Range(3, 4), depth = random.Range(0, 1) ? 16 : 8;
    SetUpFakeHost(host, NoisyImage(width, height, planes, depth), filterRect, random.Range(0, 1));
    const Rect area{0, 0, int16_t(random.Range(1, 80)), int16_t(random.Range(1, 80))};
    ASSERT_EQ(AcquireProxy(&host.record, area), 0);
    const ProxyState& state = PluginProxyState();
    const Rect in = host.inRects.at(0);
    const int32_t rate = host.delivered.inputRate >> 16;
    SCOPED_TRACE(RectText(filterRect) + " of " + std::to_string(width) + " x " +
                 std::to_string(height) + ", rate " + std::to_string(rate));
    EXPECT_TRUE(in.top >= 0 && in.left >= 0 && in.bottom > in.top && in.right > in.left);
    EXPECT_LE((in.bottom - 1) * rate, height - 1);
    EXPECT_LE((in.right - 1) * rate, width - 1);
    ExpectProxyMatches(state, ReferenceProxy(HostCopyOf(host.image, in, rate),
                                             state.proxyRect.right, state.proxyRect.bottom));
    ReleaseProxy(&host.record);
    EXPECT_TRUE(SameBytes(host.record, host.delivered));
    EXPECT_TRUE(host.live.empty());
    TearDownFakeHost(host);
    host = FakeHost{};
  }
}

}  // namespace
