/*
 * Checks what PrepareFilter derives from the settings and the sampling rate: the kernel radius,
 * the luma, chroma and tone tables, and the cleared row state. Prepare hands it a record that is
 * zero except for the rate, and the tests then read the engine's fields without filtering a pixel.
 * The setting accessors are tested on their own, without an engine.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "engine/EngineInternal.h"
#include "engine_host/EngineStrips.h"

namespace {

// Prepares a fresh engine for a 100-pixel-wide rectangle.
void Prepare(FilterEngine& engine, FilterSettings settings, Fixed inputRate = 65536) {
  FilterRecord record;
  std::memset(&record, 0, sizeof record);
  record.inputRate = inputRate;
  PrepareFilter(engine, settings, record, Rect{0, 0, 10, 100});
}

// The luma and chroma tables are centred on entry 1024, so a signed difference of -1024..1024 maps
// to entries 0..2048.
int32_t LumaWeight(const FilterEngine& e, int32_t i) { return e.lumaWeight[1024 + i]; }
int32_t ChromaShift(const FilterEngine& e, int32_t i) { return e.chromaShift[1024 + i]; }

struct RadiusCase {
  int32_t size;
  Fixed inputRate;
  uint32_t radius;
};

class RadiusTest : public ::testing::TestWithParam<RadiusCase> {};

TEST_P(RadiusTest, EffectiveRadiusFollowsTheSamplingRate) {
  FilterEngine engine;
  Prepare(engine, FilterSettings{{GetParam().size, 20, 0, 0}}, GetParam().inputRate);
  EXPECT_EQ(engine.kernel.radius, GetParam().radius);
  // The step is the same for every radius: 21 more than the 100 columns of the rectangle that
  // Prepare passes.
  EXPECT_EQ(engine.verticalStep, 121);
}

// The radii of the in-range sizes fit 1 + (size - 1) / rate with halves rounded up, where 65536 is
// a rate of 1. Size 10 at rate 2 gives 9 / 2 = 4.5, rounded to 5, plus 1 = 6; a plain 10 / 2 would
// give 5. Size 1 therefore stays at radius 1 for any rate.
INSTANTIATE_TEST_SUITE_P(Cases, RadiusTest,
                         ::testing::ValuesIn(std::vector<RadiusCase>{
                             {10, 65536, 10},
                             {10, 131072, 6},
                             {2, 131072, 2},  // halves go up
                             {1, 131072, 1},
                             {1, 65536 * 7, 1},
                             {4, 65536, 4},
                             {7, 3 * 65536, 3},
                             {10, 65536 / 2, 10},  // above 10 is kept at 10
                             {50, 65536, 10},
                             {INT32_MAX, 65536, 10},
                             {0, 65536, 1},  // below 1 is taken as 1
                             {INT32_MIN, 65536, 1},
                             {4, 0, 4},  // no sampling rate: full resolution
                         }));

// nL by radius for Reduction 100 and 50, checked through the whole LumaWeight table.
TEST(LumaWeight, ThresholdsByRadius) {
  // The thresholds fit (reduction * (26 - radius) * 2040 + 5000) / 10000 in integers, so a larger
  // radius has a lower threshold. Radius 4 at Reduction 50 gives (50 * 22 * 2040 + 5000) / 10000 =
  // 224.
  const int32_t full[10] = {510, 490, 469, 449, 428, 408, 388, 367, 347, 326};
  const int32_t half[10] = {255, 245, 235, 224, 214, 204, 194, 184, 173, 163};
  for (int32_t r = 1; r <= 10; ++r) {
    for (int32_t reduction : {100, 50}) {
      const int32_t limit = reduction == 100 ? full[r - 1] : half[r - 1];
      FilterEngine engine;
      // At the default rate Size r gives radius r, which is why r - 1 picks the threshold.
      Prepare(engine, FilterSettings{{r, reduction, 0, 0}});
      for (int32_t i = 0; i <= 1024; ++i) {
        // The weight falls linearly from 256 at no difference to 0 at the threshold, and the
        // fraction is cut, not rounded: for limit 510 and i = 1, 256 * 509 / 510 = 255.498 becomes
        // 255.
        const int32_t expected = i < limit ? int32_t(256.0 * (1.0 - double(i) / limit)) : 0;
        ASSERT_EQ(LumaWeight(engine, i), expected) << r << ' ' << reduction << ' ' << i;
        ASSERT_EQ(LumaWeight(engine, -i), expected);
        // The product table of the filtered-luma formula follows the weights.
        ASSERT_EQ(engine.lumaChange[1024 + i], i * expected) << r << ' ' << reduction << ' ' << i;
        // The weight is even in i but the product keeps the sign of i, so the correction pulls a
        // pixel up or down toward the smoothed luma.
        ASSERT_EQ(engine.lumaChange[1024 - i], -i * expected);
      }
    }
  }
}

TEST(LumaWeight, Values) {
  FilterEngine engine;
  // Reduction 100 at radius 1: nL = 510.
  Prepare(engine, FilterSettings{{1, 100, 0, 0}});
  EXPECT_EQ(LumaWeight(engine, 1), 255);
  EXPECT_EQ(LumaWeight(engine, -1), 255);
  // Reduction 49 at radius 6: nL = (49 * 20 * 2040 + 5000) / 10000 = 200.
  Prepare(engine, FilterSettings{{6, 49, 0, 0}});
  EXPECT_EQ(LumaWeight(engine, 0), 256);
  EXPECT_EQ(LumaWeight(engine, 100), 128);
  // One below the threshold of 200 still has a weight: 256 * (1 - 199 / 200) = 1.28, cut to 1.
  EXPECT_EQ(LumaWeight(engine, 199), 1);
  EXPECT_EQ(LumaWeight(engine, 200), 0);
  Prepare(engine, FilterSettings{{4, 0, 0, 0}});
  // Reduction 0 makes the threshold (0 + 5000) / 10000 = 0, so even a difference of 0 gets weight
  // 0 and not 256.
  for (int32_t i = -1024; i <= 1024; ++i) ASSERT_EQ(LumaWeight(engine, i), 0);
}

struct ShiftCase {
  int32_t colors;
  int32_t index;
  int32_t shift;
};

class ChromaShiftTest : public ::testing::TestWithParam<ShiftCase> {};

// The negated index must give the exactly negated shift, so the fraction is cut toward zero on
// both sides: at Colors 100 an index of -64 gives -47, where rounding down would give -48.
TEST_P(ChromaShiftTest, DoublePrecisionValues) {
  FilterEngine engine;
  Prepare(engine, FilterSettings{{4, 20, 0, GetParam().colors}});
  EXPECT_EQ(ChromaShift(engine, GetParam().index), GetParam().shift);
  EXPECT_EQ(ChromaShift(engine, -GetParam().index), -GetParam().shift);
}

// The shifts fit index * (1 - index / nC), cut to an integer, with nC 255 at Colors 100: 64 * (1 -
// 64 / 255) = 47.94 becomes 47. Some cases depend on double rounding. For nC = 125 and index 100,
// 1 - 0.8 comes out slightly below 0.2, so the product is just under 20 and is cut to 19; exact or
// single-precision arithmetic could change such entries.
INSTANTIATE_TEST_SUITE_P(Cases, ChromaShiftTest,
                         ::testing::ValuesIn(std::vector<ShiftCase>{
                             {100, 0, 0},
                             {100, 1, 0},
                             {100, 2, 1},
                             {100, 3, 2},
                             {100, 64, 47},
                             {100, 128, 63},
                             {100, 200, 43},
                             {100, 254, 0},
                             {100, 255, 0},
                             {100, 1024, 0},
                             {14, 30, 4},    // nC = 36: the exact quotient would give 5
                             {49, 100, 19},  // nC = 125: not 20
                             {50, 127, 0},   // nC = 128
                             {50, 64, 32},
                             {1, 1, 0},
                             {1, 2, 0},
                             {1, 3, 0},
                             {0, 5, 0},
                         }));

struct ToneCase {
  int32_t midTones;
  int32_t luma;
  int32_t weight;
};

class ToneWeightTest : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneWeightTest, Values) {
  FilterEngine engine;
  Prepare(engine, FilterSettings{{4, 20, GetParam().midTones, 0}});
  EXPECT_EQ(engine.toneWeight[GetParam().luma], GetParam().weight);
}

// At Mid Tones 0 the weight drops from 256 at luma 0 to 0 at luma 512; at 100 it is still 256 at
// luma 513 and reaches 0 at 1024. Settings between them blend the two: at luma 512, Mid Tones 1
// gives 256 / 100 = 2.56, cut to 2, and 50 gives 128.
INSTANTIATE_TEST_SUITE_P(Cases, ToneWeightTest,
                         ::testing::ValuesIn(std::vector<ToneCase>{
                             {0, 0, 256},     {0, 5, 256},    {0, 6, 255},    {0, 100, 208},
                             {0, 255, 131},   {0, 510, 3},    {0, 511, 3},    {0, 512, 0},
                             {0, 1024, 0},    {50, 100, 232}, {50, 512, 128}, {50, 513, 128},
                             {50, 765, 65},   {50, 1020, 1},  {100, 0, 256},  {100, 513, 256},
                             {100, 765, 130}, {100, 1020, 2}, {100, 1024, 0}, {1, 512, 2},
                         }));

TEST(FilterSetting, ByIndex) {
  FilterSettings settings{{4, 20, 0, 0}};
  EXPECT_EQ(GetFilterSetting(settings, 0), 4);
  EXPECT_EQ(GetFilterSetting(settings, 1), 20);
  EXPECT_EQ(GetFilterSetting(settings, 4), 0);
  EXPECT_EQ(GetFilterSetting(settings, -1), 0);
  SetFilterSetting(settings, 3, 77);
  // An index outside 0..3 must write nothing; the checks below find the four values as the valid
  // calls left them.
  SetFilterSetting(settings, 4, 5);
  SetFilterSetting(settings, -1, 5);
  // The accessor stores 50 as given; the limit of 10 is applied only when the engine is prepared.
  SetFilterSetting(settings, 0, 50);  // no clamping
  EXPECT_EQ(settings.value[0], 50);
  EXPECT_EQ(settings.value[1], 20);
  EXPECT_EQ(settings.value[2], 0);
  EXPECT_EQ(settings.value[3], 77);
}

// Settings beyond their ranges build the tables of the nearest value in range.
TEST(PrepareFilter, OutOfRangeSettingsBuildTheTablesOfTheirLimits) {
  // -1 and 101 lie just outside the percent range, while the int32 extremes would overflow if they
  // were multiplied before being limited.
  const int32_t extremes[] = {INT32_MIN, -1, 101, INT32_MAX};
  for (int32_t v : extremes) {
    const int32_t limit = v < 0 ? 0 : 100;
    FilterEngine wild;
    FilterEngine tame;
    Prepare(wild, FilterSettings{{v, v, v, v}});
    // Size has its own limits, 1 and 10, while the three percent settings are limited to 0 and
    // 100.
    Prepare(tame, FilterSettings{{v < 0 ? 1 : 10, limit, limit, limit}});
    EXPECT_EQ(wild.kernel.radius, tame.kernel.radius);
    EXPECT_EQ(std::memcmp(wild.lumaWeight, tame.lumaWeight, sizeof wild.lumaWeight), 0) << v;
    EXPECT_EQ(std::memcmp(wild.toneWeight, tame.toneWeight, sizeof wild.toneWeight), 0) << v;
    EXPECT_EQ(std::memcmp(wild.chromaShift, tame.chromaShift, sizeof wild.chromaShift), 0) << v;
  }
}

TEST(PrepareFilter, ResetsTheRowState) {
  FilterEngine engine;
  // Set by hand as if the engine had already filtered rows. If preparation left it true, row state
  // from earlier settings would count as ready for the new ones.
  engine.rowStateReady = true;
  Prepare(engine, FilterSettings{{4, 20, 0, 0}});
  EXPECT_FALSE(engine.rowStateReady);
}

}  // namespace
