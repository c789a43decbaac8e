#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "preview/ProxyResampler.h"
#include "tests/preview/ProxyReference.h"

namespace {

TEST(WeightTable, HoldsThe1024FractionsIn15BitFixedPoint) {
  BuildWeightTable();
  EXPECT_EQ(WeightTable[0], 0);
  EXPECT_EQ(WeightTable[1], 32);
  EXPECT_EQ(WeightTable[512], 16384);
  EXPECT_EQ(WeightTable[1023], 32736);
  EXPECT_EQ(WeightTable[1024], 32768);
  for (int32_t k = 0; k <= 1024; ++k) ASSERT_EQ(WeightTable[k], 32 * k) << k;
}

// One pixel of a two-pixel source: fractions, truncation toward the first value, and the
// variant chosen by depth.
struct LerpCase {
  int32_t depth;
  int32_t a, b;  // the pixel at 0 and its neighbour (right, or below)
  double fraction;
  int32_t expected;
};

void PrintTo(const LerpCase& c, std::ostream* os) {
  *os << c.depth << "-bit " << c.a << " to " << c.b << " at " << c.fraction;
}

class SampleProxyPixel : public testing::TestWithParam<LerpCase> {};

TEST_P(SampleProxyPixel, HorizontalAndVerticalPairs) {
  const LerpCase& c = GetParam();
  BuildWeightTable();
  for (bool vertical : {false, true}) {
    TestImage image{vertical ? 1 : 2, vertical ? 2 : 1, 3, c.depth, {c.a, c.a, c.a, c.b, c.b, c.b}};
    const HostCopy copy = MakeHostCopy(image, 0);
    uint8_t pixel[3] = {};
    const double x = vertical ? 0.0 : c.fraction, y = vertical ? c.fraction : 0.0;
    if (c.depth == 16) {
      SampleProxyPixel16(copy.source, x, y, pixel);
    } else {
      SampleProxyPixel8(copy.source, x, y, pixel);
    }
    for (uint8_t v : pixel) EXPECT_EQ(v, c.expected) << (vertical ? "vertical" : "horizontal");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleProxyPixel,
    testing::ValuesIn(std::vector<LerpCase>{
        {8, 0, 255, 0.5, 127},           // index 512, weight 16384
        {8, 200, 100, 1.0 / 1024, 200},  // (-100 x 32) / 32768 truncates to 0
        {8, 100, 200, 1.0 / 1024, 100},  // (100 x 32) / 32768 is 0 as well
        {8, 200, 100, 0.5, 150},
        {8, 0, 255, 1023.0 / 1024, 254},  // (255 x 32736) / 32768 = 254.75
        {8, 255, 0, 1023.0 / 1024, 1},    // 255 - 254
        {8, 10, 20, 0.9999, 19},          // index 1023: a fraction is never rounded up
        {8, 10, 20, 0.0, 10},
        // 16 bits: (v x 255 + 16384) div 32768 after the interpolation.
        {16, 0, 0, 0.0, 0},
        {16, 64, 0, 0.0, 0},
        {16, 65, 0, 0.0, 1},
        {16, 128, 0, 0.0, 1},
        {16, 16384, 0, 0.0, 128},
        {16, 32767, 0, 0.0, 255},
        {16, 32768, 0, 0.0, 255},
        {16, 0, 32768, 0.5, 128},         // 16384 interpolated, then converted
        {16, 0, 130, 0.5, 1},             // 65 in 16 bits gives 1; 0 and 1 blended in 8 bits, 0
        {16, 32768, 0, 1.0 / 1024, 255},  // 32768 - 32 = 32736 -> 254.75 rounds to 255
    }));

// The source block is exactly as large as the host's copy, so that a read of a neighbour past
// the last column or row shows under the address sanitizer.
TEST(SampleProxyPixel, OnTheLastColumnAndRowReadsNothingBeyond) {
  BuildWeightTable();
  TestRandom random{7};
  for (int32_t depth : {8, 16}) {
    const TestImage image = MakeImage(5, 4, 4, depth, Pattern::kNoise, random);
    const HostCopy copy = MakeHostCopy(image, 0);
    const TestImage expected = ReferenceProxy(image, 5, 4);
    uint8_t pixel[4];
    (depth == 16 ? SampleProxyPixel16 : SampleProxyPixel8)(copy.source, 4.0, 3.0, pixel);
    for (int32_t p = 0; p < 4; ++p) EXPECT_EQ(pixel[p], expected.At(3, 4, p));
    (depth == 16 ? SampleProxyPixel16 : SampleProxyPixel8)(copy.source, 4.0, 1.5, pixel);
    (depth == 16 ? SampleProxyPixel16 : SampleProxyPixel8)(copy.source, 2.5, 3.0, pixel);
  }
}

// Source and proxy of one size: the step is exactly 1.0 and every pixel a copy (16 bits:
// converted).
TEST(ResampleProxy, SameSizeCopiesEveryPixel) {
  BuildWeightTable();
  TestRandom random{11};
  for (int32_t depth : {8, 16}) {
    for (int32_t planes : {3, 4}) {
      const TestImage image = MakeImage(37, 23, planes, depth, Pattern::kNoise, random);
      const HostCopy copy = MakeHostCopy(image, 5);
      ProxyBuffer buffer = MakeProxyBuffer(37, 23, planes);
      ResampleProxy(copy.source, buffer.proxyRect, buffer.paddedRect, buffer.bytes.data());
      const TestImage proxy = ProxyPixels(buffer);
      for (int32_t y = 0; y < 23; ++y)
        for (int32_t x = 0; x < 37; ++x)
          for (int32_t p = 0; p < planes; ++p) {
            const int32_t v = image.At(y, x, p);
            ASSERT_EQ(proxy.At(y, x, p), depth == 16 ? (v * 255 + 16384) / 32768 : v);
          }
    }
  }
}

struct ShapeCase {
  int32_t inW, inH, pw, ph;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
  *os << c.inW << " x " << c.inH << " to " << c.pw << " x " << c.ph;
}

class ResampleShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(ResampleShapes, MatchTheReference) {
  const ShapeCase& c = GetParam();
  BuildWeightTable();
  TestRandom random{uint64_t(c.inW * 1000 + c.inH)};
  for (int32_t depth : {8, 16}) {
    const TestImage image = MakeImage(c.inW, c.inH, 3, depth, Pattern::kGradient, random);
    const HostCopy copy = MakeHostCopy(image, 0);
    ProxyBuffer buffer = MakeProxyBuffer(c.pw, c.ph, 3);
    ResampleProxy(copy.source, buffer.proxyRect, buffer.paddedRect, buffer.bytes.data());
    EXPECT_EQ(ProxyPixels(buffer).samples, ReferenceProxy(image, c.pw, c.ph).samples) << depth;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResampleShapes,
                         testing::ValuesIn(std::vector<ShapeCase>{
                             {660, 488, 330, 244},  // step 659 / 329 (smaller than 487 / 243)
                             {660, 1, 330, 1},      // one row: the step from the width, 659 / 329
                             {1, 488, 1, 244},      // one column: the step from the height
                             {9, 5, 1, 5},          // one column of a wider source: only x = 0
                             {333, 222, 330, 220},  // the host's copy at rate 9 of 3000 x 2000
                             {166, 250, 163, 244},
                             {495, 366, 330, 244},
                             {1, 1, 1, 1},
                             {7, 3, 1, 1},  // a 1 x 1 proxy samples (0, 0) alone
                             {5, 5, 9, 9},  // a copy smaller than the proxy is sampled in between
                         }));

// A 1-pixel-wide proxy samples only x = 0, with the step from the vertical ratio.
TEST(ResampleProxy, OnePixelWideSamplesTheFirstColumn) {
  BuildWeightTable();
  TestRandom random{3};
  const TestImage image = MakeImage(9, 9, 3, 8, Pattern::kNoise, random);
  const HostCopy copy = MakeHostCopy(image, 0);
  ProxyBuffer buffer = MakeProxyBuffer(1, 5, 3);
  ResampleProxy(copy.source, buffer.proxyRect, buffer.paddedRect, buffer.bytes.data());
  for (int32_t r = 0; r < 5; ++r)
    for (int32_t p = 0; p < 3; ++p) EXPECT_EQ(buffer.At(r, 0)[p], image.At(2 * r, 0, p));
}

// Corner-aligned: in the direction of the step the last proxy pixel lands on the last source
// pixel, here at about x = 659.0 after 329 additions of 659 / 329.
TEST(ResampleProxy, LastColumnOfA660x488SourceLandsOnTheLastSourceColumn) {
  const double step = 659.0 / 329.0;
  EXPECT_LT(step, 487.0 / 243.0);
  double x = 0.0;
  for (int32_t c = 0; c < 329; ++c) x += step;
  EXPECT_NEAR(x, 659.0, 1e-9);

  BuildWeightTable();
  TestImage image{660, 488, 3, 8, std::vector<int32_t>(size_t(660) * 488 * 3)};
  for (int32_t y = 0; y < 488; ++y)
    for (int32_t c = 0; c < 660; ++c)
      for (int32_t p = 0; p < 3; ++p) image.At(y, c, p) = c == 659 ? 250 : (c == 658 ? 10 : 100);
  const HostCopy copy = MakeHostCopy(image, 0);
  ProxyBuffer buffer = MakeProxyBuffer(330, 244, 3);
  ResampleProxy(copy.source, buffer.proxyRect, buffer.paddedRect, buffer.bytes.data());
  // Within 1/1024 of column 659: its value, or one step short of it.
  for (int32_t r = 0; r < 244; ++r) ASSERT_GE(buffer.At(r, 329)[0], 249) << r;
}

// After the fill every margin pixel holds the nearest proxy pixel: buffer row 0 equals padded
// row 0, the last buffer column of every row equals that row's pixel at column pw - 1, and the
// corner blocks hold the corner pixels.
TEST(FillProxyMargins, EveryMarginPixelIsTheNearestProxyPixel) {
  TestRandom random{5};
  for (int32_t planes : {3, 4}) {
    for (auto [pw, ph] : {std::pair{1, 1}, {1, 6}, {6, 1}, {13, 8}}) {
      ProxyBuffer buffer = MakeProxyBuffer(pw, ph, planes);
      for (int32_t r = 0; r < ph; ++r)
        for (int32_t c = 0; c < pw; ++c)
          for (int32_t p = 0; p < planes; ++p)
            const_cast<uint8_t*>(buffer.At(r, c))[p] = uint8_t(random.Range(0, 255));
      FillProxyMargins(planes, buffer.proxyRect, buffer.paddedRect, buffer.bytes.data());
      for (int32_t r = -10; r < ph + 11; ++r) {
        for (int32_t c = -10; c < pw + 11; ++c) {
          const uint8_t* nearest = buffer.At(std::clamp(r, 0, ph - 1), std::clamp(c, 0, pw - 1));
          for (int32_t p = 0; p < planes; ++p)
            ASSERT_EQ(buffer.At(r, c)[p], nearest[p])
                << r << ", " << c << " of " << pw << " x " << ph;
        }
      }
      EXPECT_EQ(0, std::memcmp(buffer.bytes.data(), buffer.At(0, -10), size_t(buffer.Stride())));
    }
  }
}

// Random copies and proxies, 8 and 16 bits, 3 and 4 planes, padded host rows: the proxy equals
// the reference and the margins the nearest proxy pixels.
TEST(ResampleProxy, RandomSizesMatchTheReference) {
  BuildWeightTable();
  TestRandom random{2024};
  for (int32_t i = 0; i < PROXY_RANDOM_CASES; ++i) {
    const int32_t inW = random.Range(1, 90), inH = random.Range(1, 90);
    const int32_t pw = random.Range(1, inW), ph = random.Range(1, inH);
    const int32_t depth = random.Range(0, 1) ? 16 : 8;
    const int32_t planes = random.Range(3, 4);
    const TestImage image = MakeImage(inW, inH, planes, depth, Pattern(random.Range(0, 5)), random);
    const HostCopy copy = MakeHostCopy(image, random.Range(0, 1) * random.Range(1, 40));
    ProxyBuffer buffer = MakeProxyBuffer(pw, ph, planes);
    ResampleProxy(copy.source, buffer.proxyRect, buffer.paddedRect, buffer.bytes.data());
    const TestImage expected = ReferenceProxy(image, pw, ph);
    for (int32_t r = -10; r < ph + 11; ++r)
      for (int32_t c = -10; c < pw + 11; ++c)
        for (int32_t p = 0; p < planes; ++p)
          ASSERT_EQ(buffer.At(r, c)[p],
                    expected.At(std::clamp(r, 0, ph - 1), std::clamp(c, 0, pw - 1), p))
              << inW << " x " << inH << " to " << pw << " x " << ph << ", depth " << depth
              << ", at " << r << ", " << c;
  }
}

}  // namespace
