#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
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

// Whether the build compiled a path, as engine/CMakeLists.txt defines it, and whether the
// processor and the system run it, as the compiler's runtime finds: both apart from the engine's
// own choice, which the tests below check against them.
bool BuildHasPath(const std::string& path) {
  if (path == "plain") return true;
#if defined(HUSHGRAIN_PLAIN_LOOPS)
  return false;
#else
#if defined(__SSE2__)
  if (path == "sse2") return true;
#endif
#if defined(HUSHGRAIN_AVX2_LOOPS)
  if (path == "avx2") return true;
#endif
#if defined(HUSHGRAIN_AVX512_LOOPS)
  if (path == "avx512") return true;
#endif
  return false;
#endif
}

bool ProcessorRunsPath(const std::string& path) {
  if (path == "plain") return true;
#if defined(__i386__) || defined(__x86_64__)
  __builtin_cpu_init();
  if (path == "sse2") return __builtin_cpu_supports("sse2");
  if (path == "avx2") return __builtin_cpu_supports("avx2");
  if (path == "avx512") {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  }
#endif
  return false;
}

// The row loops that an engine prepared through the public interface dispatches to; printed and
// kept as the case's property "path".
std::string DispatchedPath() {
  FilterRecord record;
  std::memset(&record, 0, sizeof record);
  record.inputRate = 65536;
  FilterEngine engine;
  PrepareFilter(engine, FilterSettings{{4, 50, 70, 50}}, record, Rect{0, 0, 1, 64});
  const std::string name = engine.kernels->name;
  std::printf("row loops: %s\n", name.c_str());
  ::testing::Test::RecordProperty("path", name);
  return name;
}

// The path that HUSHGRAIN_SIMD asks for is the one the engine runs: the build must have it, and
// a processor without it skips the case (the other cases then run on a narrower path).
TEST(EnginePaths, RequestedPathRuns) {
  const char* wanted = std::getenv("HUSHGRAIN_SIMD");
  ASSERT_NE(wanted, nullptr) << "the per-path runs set HUSHGRAIN_SIMD";
  const std::string want = wanted;
  const std::string ran = DispatchedPath();
  ASSERT_TRUE(BuildHasPath(want)) << "this build has no " << want << " loops";
  if (!ProcessorRunsPath(want)) {
    GTEST_SKIP() << "the processor has no " << want << "; the cases ran on " << ran;
  }
  EXPECT_EQ(ran, want);
}

// Without HUSHGRAIN_SIMD, as hosts run it, the engine takes the widest path that both the build
// and the processor have. Run on its own, without the variable (tests/engine/CMakeLists.txt).
TEST(EnginePaths, DefaultIsTheWidestPath) {
  ASSERT_EQ(std::getenv("HUSHGRAIN_SIMD"), nullptr)
      << "the default run leaves HUSHGRAIN_SIMD unset";
  std::string widest = "plain";
  for (const char* path : {"sse2", "avx2", "avx512"}) {
    if (BuildHasPath(path) && ProcessorRunsPath(path)) widest = path;
  }
  EXPECT_EQ(DispatchedPath(), widest);
}

// A row of the path under test (HUSHGRAIN_SIMD selects it) over hand-made lines: 70 columns,
// enough for whole vectors and a rest.
struct HandMadeRow {
  static constexpr int32_t kCount = 70;
  std::vector<int16_t> luma = std::vector<int16_t>(kCount + 21, 512);
  std::vector<int16_t> y = std::vector<int16_t>(kCount + 21, 512);
  std::vector<int16_t> dr = std::vector<int16_t>(kCount + 21, 255);
  std::vector<int16_t> db = std::vector<int16_t>(kCount + 21, 255);
  std::vector<int32_t> windowDr = std::vector<int32_t>(kCount, 255 * 441);
  std::vector<int32_t> windowDb = std::vector<int32_t>(kCount, 255 * 441);
  int16_t outY[kCount], outDr[kCount], outDb[kCount];

  void Filter(const FilterEngine& engine) {
    const FilterRowInput in{luma.data(), y.data(),        dr.data(),
                            db.data(),   windowDr.data(), windowDb.data()};
    engine.kernels->filterPixels(engine, in, kCount, outY, outDr, outDb);
  }
};

void PrepareOneRow(FilterEngine& engine, const FilterSettings& settings) {
  FilterRecord record;
  std::memset(&record, 0, sizeof record);
  record.inputRate = 65536;
  PrepareFilter(engine, settings, record, Rect{0, 0, 1, HandMadeRow::kCount});
}

// Over a smoothed luma of 512, a pixel of luma 513 (a change of -1) is lowered by 1 (the
// product's shift rounds toward minus infinity), one of 511 (+1) is left as it is.
TEST(FilterCore, LumaCorrectionRoundsTowardMinusInfinity) {
  FilterEngine engine;
  PrepareOneRow(engine, FilterSettings{{1, 100, 50, 0}});
  HandMadeRow row;
  for (int32_t x = 0; x < HandMadeRow::kCount; ++x) row.y[x + 10] = x % 2 ? 511 : 513;
  row.Filter(engine);
  for (int32_t x = 0; x < HandMadeRow::kCount; ++x) {
    EXPECT_EQ(row.outY[x], x % 2 ? 511 : 512) << x;
    EXPECT_EQ(row.outDr[x], 255) << x;
  }
}

// The box mean is the integer quotient of every box sum 0..225792 by 441. Each value lies 8
// below (or above) the true mean, where a mean one off would give another ChromaShift.
TEST(FilterCore, BoxMeanIsTheQuotientOfEveryBoxSum) {
  FilterEngine engine;
  PrepareOneRow(engine, FilterSettings{{1, 0, 0, 100}});
  ASSERT_NE(engine.chromaShift[1024 + 8], engine.chromaShift[1024 + 7]);
  ASSERT_NE(engine.chromaShift[1024 + 8], engine.chromaShift[1024 + 9]);
  HandMadeRow row;
  for (int32_t n = 0; n <= 225792; n += HandMadeRow::kCount) {
    for (int32_t x = 0; x < HandMadeRow::kCount; ++x) {
      row.windowDr[x] = std::min(n + x, 225792);
      row.windowDb[x] = 225792 - row.windowDr[x];
      const int32_t meanDr = row.windowDr[x] / 441;
      const int32_t meanDb = row.windowDb[x] / 441;
      row.dr[x + 10] = int16_t(meanDr >= 8 ? meanDr - 8 : meanDr + 8);
      row.db[x + 10] = int16_t(meanDb >= 8 ? meanDb - 8 : meanDb + 8);
    }
    row.Filter(engine);
    for (int32_t x = 0; x < HandMadeRow::kCount; ++x) {
      const int32_t dr = row.dr[x + 10];
      const int32_t db = row.db[x + 10];
      ASSERT_EQ(row.outDr[x], dr + engine.chromaShift[1024 + row.windowDr[x] / 441 - dr])
          << row.windowDr[x];
      ASSERT_EQ(row.outDb[x], db + engine.chromaShift[1024 + row.windowDb[x] / 441 - db])
          << row.windowDb[x];
    }
  }
}

// The row loops against the tables for every Colors setting and every deviation -512..512 of
// a colour difference from its box mean.
TEST(FilterCore, ColourPullFollowsTheTableForEverySetting) {
  HandMadeRow row;
  for (int32_t colors = 0; colors <= 100; ++colors) {
    FilterEngine engine;
    PrepareOneRow(engine, FilterSettings{{1, 0, 0, colors}});
    for (int32_t first = -512; first <= 512; first += HandMadeRow::kCount) {
      for (int32_t x = 0; x < HandMadeRow::kCount; ++x) {
        const int32_t d = std::min(first + x, 512);
        // Dr deviates by d from a mean of 512 or 0, Db by -d from a mean of 0 or 512 (with a
        // remainder in the window sum).
        const int32_t meanDr = d >= 0 ? 512 : 0;
        row.dr[x + 10] = int16_t(meanDr - d);
        row.windowDr[x] = meanDr * 441;
        row.db[x + 10] = int16_t(512 - meanDr + d);
        row.windowDb[x] = (512 - meanDr) * 441 + (meanDr == 0 ? 0 : x % 441);
      }
      row.Filter(engine);
      for (int32_t x = 0; x < HandMadeRow::kCount; ++x) {
        const int32_t d = std::min(first + x, 512);
        ASSERT_EQ(row.outDr[x], row.dr[x + 10] + engine.chromaShift[1024 + d])
            << colors << ' ' << d;
        const int32_t meanDb = row.windowDb[x] / 441;
        ASSERT_EQ(row.outDb[x], row.db[x + 10] + engine.chromaShift[1024 + meanDb - row.db[x + 10]])
            << colors << ' ' << d;
      }
    }
  }
}

// The row loops against the tables for every radius and Reduction setting, with Mid Tones
// varied, over every luma 0..1024 below a smoothed luma of 0 and of 1024 (every change
// -1024..1024); and for every Mid Tones setting at one threshold.
TEST(FilterCore, LumaCorrectionFollowsTheTablesForEverySetting) {
  HandMadeRow row;
  auto check = [&](const FilterSettings& settings) {
    FilterEngine engine;
    PrepareOneRow(engine, settings);
    for (int32_t smoothed : {0, 1024}) {
      std::fill(row.luma.begin(), row.luma.end(), int16_t(smoothed));
      for (int32_t first = 0; first <= 1024; first += HandMadeRow::kCount) {
        for (int32_t x = 0; x < HandMadeRow::kCount; ++x) {
          row.y[x + 10] = int16_t(std::min(first + x, 1024));
        }
        row.Filter(engine);
        for (int32_t x = 0; x < HandMadeRow::kCount; ++x) {
          const int32_t luma = row.y[x + 10];
          const int32_t e = smoothed - luma;
          const int32_t want =
              luma + ((engine.lumaChange[1024 + e] * engine.toneWeight[luma]) >> 16);
          ASSERT_EQ(row.outY[x], want) << settings.value[0] << ' ' << settings.value[1] << ' '
                                       << settings.value[2] << ' ' << luma << ' ' << e;
        }
      }
    }
  };
  for (int32_t size = 1; size <= 10; ++size) {
    for (int32_t reduction = 0; reduction <= 100; ++reduction) {
      check(FilterSettings{{size, reduction, (reduction * 37 + size * 11) % 101, 0}});
    }
  }
  for (int32_t midTones = 0; midTones <= 100; ++midTones) {
    check(FilterSettings{{4, 77, midTones, 0}});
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
