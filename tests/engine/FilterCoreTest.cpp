#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/EngineInternal.h"
#include "tests/engine/EngineHarness.h"

namespace {

std::string Describe(const TestImage& image, const FilterSettings& s, const RunOptions& o) {
  return std::to_string(image.width) + "x" + std::to_string(image.height) + " planes " +
         std::to_string(image.planes) + " depth " + std::to_string(image.depth) + " settings " +
         std::to_string(s.value[0]) + "," + std::to_string(s.value[1]) + "," +
         std::to_string(s.value[2]) + "," + std::to_string(s.value[3]) + " rate " +
         std::to_string(o.inputRate) + (o.preview ? " preview" : "");
}

// Index of the first differing sample, or -1.
int64_t FirstDifference(const TestImage& a, const TestImage& b) {
  for (size_t i = 0; i < a.samples.size(); ++i) {
    if (a.samples[i] != b.samples[i]) return int64_t(i);
  }
  return -1;
}

int32_t PercentSetting(TestRandom& random) {
  const int32_t choices[] = {0, 1, 50, 100};
  const int32_t pick = random.Range(0, 5);
  return pick < 4 ? choices[pick] : random.Range(0, 100);
}

// Random images, sizes, depths, planes, settings and sampling rates against the reference.
TEST(FilterReference, RandomCasesMatch) {
  TestRandom random{20261222};
  const Fixed rates[] = {65536, 65536, 65536, 131072, 3 * 65536, 4 * 65536, 98304};
  for (int32_t n = 0; n < HUSHGRAIN_REFERENCE_CASES; ++n) {
    const bool wide = random.Range(0, 9) == 0;
    const int32_t width = wide ? random.Range(71, 300) : random.Range(1, 70);
    const int32_t height = wide ? random.Range(1, 40) : random.Range(1, 100);
    const bool preview = random.Range(0, 4) == 0;
    const int32_t depth = !preview && random.Range(0, 1) ? 16 : 8;
    const int32_t planes = random.Range(3, 4);
    const Pattern pattern = Pattern(random.Range(0, 5));
    TestImage image = MakeImage(width, height, planes, depth, pattern, random);
    const FilterSettings settings{{random.Range(1, 10), PercentSetting(random),
                                   PercentSetting(random), PercentSetting(random)}};
    RunOptions options;
    options.inputRate = rates[random.Range(0, 6)];
    options.extraRowBytes = 2 * random.Range(0, 3);
    options.preview = preview;
    const TestImage got = RunEngine(image, settings, options);
    const TestImage want = ReferenceFilter(image, settings, options.inputRate);
    const int64_t at = FirstDifference(got, want);
    ASSERT_EQ(at, -1) << "case " << n << ": " << Describe(image, settings, options) << " sample "
                      << at << " got " << got.samples[size_t(at)] << " want "
                      << want.samples[size_t(at)];
  }
}

struct StructuredCase {
  int32_t width;
  int32_t height;
  int32_t planes;
  int32_t depth;
  Pattern pattern;
  FilterSettings settings;
  Fixed inputRate;
};

class StructuredTest : public ::testing::TestWithParam<StructuredCase> {};

// Heights that are and are not multiples of 32, narrow and wide rows, every Size.
TEST_P(StructuredTest, MatchesTheReference) {
  const StructuredCase& c = GetParam();
  TestRandom random{uint64_t(c.width * 1000 + c.height)};
  const TestImage image = MakeImage(c.width, c.height, c.planes, c.depth, c.pattern, random);
  RunOptions options;
  options.inputRate = c.inputRate;
  const TestImage got = RunEngine(image, c.settings, options);
  EXPECT_EQ(FirstDifference(got, ReferenceFilter(image, c.settings, c.inputRate)), -1)
      << Describe(image, c.settings, options);
}

std::vector<StructuredCase> StructuredCases() {
  std::vector<StructuredCase> cases;
  const int32_t widths[] = {1, 2, 10, 21, 22, 31, 64, 133};
  const int32_t heights[] = {1, 31, 32, 33, 65, 96};
  int32_t size = 1;
  for (int32_t w : widths) {
    for (int32_t h : heights) {
      const int32_t depth = (w + h) % 2 ? 16 : 8;
      const int32_t planes = 3 + (w / 2 + h) % 2;
      const Pattern pattern = Pattern((w + h) % 6);
      cases.push_back({w, h, planes, depth, pattern, {{size, 100, 50, 100}}, 65536});
      size = size % 10 + 1;
    }
  }
  for (int32_t s = 1; s <= 10; ++s) {
    cases.push_back({40, 70, 3, 8, Pattern::kSteps, {{s, 60, 0, 30}}, 65536});
    cases.push_back({40, 70, 4, 16, Pattern::kSpeckle, {{s, 100, 100, 100}}, 2 * 65536});
  }
  // Rows wider than the core's column tiles.
  cases.push_back({530, 40, 3, 8, Pattern::kNoise, {{10, 100, 50, 100}}, 65536});
  cases.push_back({513, 35, 4, 16, Pattern::kSteps, {{3, 40, 20, 80}}, 65536});
  // Colours that change from top to bottom: the last columns' box means from the margin sums.
  cases.push_back({90, 130, 3, 8, Pattern::kVerticalColourRamp, {{4, 20, 0, 100}}, 65536});
  cases.push_back({90, 130, 3, 16, Pattern::kVerticalColourRamp, {{10, 100, 0, 100}}, 65536});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Images, StructuredTest, ::testing::ValuesIn(StructuredCases()));

// Nothing to reduce: Reduction 0 and Colors 0 give the 8-bit image back for any other setting.
TEST(FilterCore, ZeroReductionAndColorsKeepEightBitPixels) {
  TestRandom random{7};
  for (int32_t size = 1; size <= 10; ++size) {
    const TestImage image = MakeImage(37, 45, 3, 8, Pattern::kNoise, random);
    const TestImage got = RunEngine(image, FilterSettings{{size, 0, 100, 0}}, RunOptions{});
    ASSERT_EQ(FirstDifference(got, image), -1) << size;
  }
}

TEST(FilterCore, UniformImageStaysUniform) {
  TestRandom random{8};
  for (int32_t depth : {8, 16}) {
    const TestImage image = MakeImage(50, 40, 3, depth, Pattern::kUniform, random);
    const TestImage filtered = RunEngine(image, FilterSettings{{10, 100, 0, 100}}, RunOptions{});
    for (size_t i = 3; i < filtered.samples.size(); ++i) {
      ASSERT_EQ(filtered.samples[i], filtered.samples[i % 3]) << depth << ' ' << i;
    }
  }
}

// A hand-made strip of one output pixel over a field of luma 512: a luma change of -1 lowers
// the pixel (the product's shift rounds toward minus infinity), +1 leaves it.
TEST(FilterCore, LumaCorrectionRoundsTowardMinusInfinity) {
  struct Case {
    int32_t centreLuma;
    int32_t filteredLuma;
  };
  for (const Case c : {Case{514, 513}, Case{511, 511}}) {
    FilterRecord record;
    std::memset(&record, 0, sizeof record);
    record.filterRect = Rect{0, 0, 1, 1};
    record.inputRate = 65536;
    record.outRect = record.filterRect;
    GrowInputRect(record);
    FilterEngine engine;
    std::vector<uint8_t> memory(size_t(WorkingBufferSize(record)));
    LayoutWorkingBuffer(engine, record, memory.data());
    PrepareFilter(engine, FilterSettings{{1, 100, 50, 0}}, record, record.filterRect);
    for (int32_t i = 0; i < 22 * 22; ++i) engine.inputCells[i] = PixelCell{512, 255, 0, 255};
    engine.inputCells[10 * 22 + 10].Y = c.centreLuma;
    FilterStripRows(engine, record);
    EXPECT_EQ(engine.outputCells[0].Y, c.filteredLuma) << c.centreLuma;
    EXPECT_EQ(engine.outputCells[0].Dr, 255);
  }
}

// Settings at the int32 extremes go through preparation and a whole pass, and filter like the
// nearest settings in range.
TEST(FilterCore, OutOfRangeSettingsFilterLikeTheirLimits) {
  TestRandom random{9};
  const TestImage image = MakeImage(45, 70, 4, 16, Pattern::kSpeckle, random);
  for (int32_t v : {INT32_MIN, INT32_MAX}) {
    const int32_t limit = v < 0 ? 0 : 100;
    const TestImage wild = RunEngine(image, FilterSettings{{v, v, v, v}}, RunOptions{});
    const TestImage tame =
        RunEngine(image, FilterSettings{{v < 0 ? 1 : 10, limit, limit, limit}}, RunOptions{});
    EXPECT_EQ(FirstDifference(wild, tame), -1) << v;
  }
}

}  // namespace
