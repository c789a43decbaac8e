/*
 * Checks the layout of the engine's working buffer and the conversion between RGB samples and
 * cells of luma and two colour differences. The one-pixel functions are tested first, against
 * fixed numbers and round trips. They then serve as the reference for the row loops that
 * SelectKernels returns, which must give the same values for each row length, depth and plane
 * count tried and must leave other samples alone. The random input comes from fixed seeds, so a
 * failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/EngineInternal.h"
#include "engine_host/EngineStrips.h"

namespace {

// 154 bytes per input column: 73 lines of 16-bit samples and two of 32-bit window sums, each
// W + 21 entries long.
TEST(WorkingBuffer, SizeAndRegions) {
  FilterRecord record;
  std::memset(&record, 0, sizeof record);
  record.filterRect = Rect{3, 5, 9, 6};  // one pixel wide
  // One pixel of width gives 1 + 21 = 22 entries per line; the height of six rows plays no part in
  // the size.
  EXPECT_EQ(WorkingBufferSize(record), 154 * 22);
  record.filterRect = Rect{0, 100, 10, 4100};
  // The second rectangle is 4100 - 100 = 4000 pixels wide, so its lines have 4021 entries, and the
  // 21 extra ones cost 154 * 21 = 3234 bytes.
  EXPECT_EQ(WorkingBufferSize(record), 154 * 4000 + 3234);

  FilterEngine engine;
  std::vector<uint8_t> memory(size_t(WorkingBufferSize(record)));
  LayoutWorkingBuffer(engine, record, memory.data());
  const uint8_t* base = memory.data();
  // The two lines of 32-bit sums come first and take 2 * 4 = 8 bytes per entry; the 16-bit lines
  // start right after them.
  const int16_t* lines = reinterpret_cast<const int16_t*>(base + 8 * 4021);
  EXPECT_EQ(engine.linePitch, 4021);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(engine.windowsDr), base);
  EXPECT_EQ(engine.windowsDb, engine.windowsDr + 4021);
  EXPECT_EQ(engine.ringY, lines);
  EXPECT_EQ(engine.ringDr, lines + 22 * 4021);
  EXPECT_EQ(engine.ringDb, lines + 44 * 4021);
  EXPECT_EQ(engine.columnSumsDr, lines + 66 * 4021);
  EXPECT_EQ(engine.outDb, lines + 72 * 4021);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(engine.outDb + 4021), base + memory.size());
}

// The 8-bit conversion must lose nothing. By the formulas in ReferenceFilter, luma less both
// differences is (r + 2g + b) - (r - g) - (b - g) = 4g, so green returns exactly as (4g + 2) / 4,
// and red and blue follow by adding their differences.
TEST(Conversion8, EveryUnchangedPixelComesBack) {
  for (int32_t r = 0; r < 256; ++r) {
    for (int32_t g = 0; g < 256; ++g) {
      for (int32_t b = 0; b < 256; ++b) {
        int32_t rgb[3];
        ExportPixel8(ImportPixel8(r, g, b), rgb);
        if (rgb[0] != r || rgb[1] != g || rgb[2] != b) {
          FAIL() << r << ' ' << g << ' ' << b;
        }
      }
    }
  }
}

struct ExportCase {
  int32_t depth;
  PixelCell cell;
  int32_t rgb[3];
};

class ExportTest : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ExportTest, RoundsAndClamps) {
  const ExportCase& c = GetParam();
  int32_t rgb[3];
  if (c.depth == 16) {
    ExportPixel16(c.cell, rgb);
  } else {
    ExportPixel8(c.cell, rgb);
  }
  EXPECT_EQ(rgb[0], c.rgb[0]);
  EXPECT_EQ(rgb[1], c.rgb[1]);
  EXPECT_EQ(rgb[2], c.rgb[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportTest,
    ::testing::ValuesIn(std::vector<ExportCase>{
        // Green truncates toward zero (-22, not -23) and R, B come from the unclamped green.
        {8, {0, 301, 301}, {24, 0, 24}},
        {8, {1020, 510, 0}, {255, 255, 0}},
        {8, {0, 0, 0}, {0, 128, 0}},
        {8, {1020, 255, 255}, {255, 255, 255}},
        {16, {1024, 256, 256}, {32768, 32768, 32768}},
        {16, {0, 512, 0}, {32768, 0, 0}},
    }));

struct RoundTrip16 {
  int32_t in[3];
  int32_t out[3];
};

class RoundTrip16Test : public ::testing::TestWithParam<RoundTrip16> {};

TEST_P(RoundTrip16Test, LosesTheSevenLowBits) {
  const RoundTrip16& c = GetParam();
  int32_t rgb[3];
  ExportPixel16(ImportPixel16(c.in[0], c.in[1], c.in[2]), rgb);
  EXPECT_EQ(rgb[0], c.out[0]);
  EXPECT_EQ(rgb[1], c.out[1]);
  EXPECT_EQ(rgb[2], c.out[2]);
}

// For 1000, 2000, 3000 the cell is 8000 >> 7 = 62, 31768 >> 7 = 248 and 33768 >> 7 = 263. Back
// again the differences are -1024 and 896, green is (7936 + 1024 - 896 + 2) / 4 = 2016, and red
// and blue are 992 and 2912. A grey of 31 vanishes because 4 * 31 = 124 is below 128.
INSTANTIATE_TEST_SUITE_P(Cases, RoundTrip16Test,
                         ::testing::ValuesIn(std::vector<RoundTrip16>{
                             {{100, 100, 100}, {96, 96, 96}},
                             {{1000, 2000, 3000}, {992, 2016, 2912}},
                             {{31, 31, 31}, {0, 0, 0}},
                             {{32768, 32768, 32768}, {32768, 32768, 32768}},
                             {{0, 0, 0}, {0, 0, 0}},
                         }));

TEST(Conversion16, CellsStayInTheirRanges) {
  // The values 127 and 128 lie on either side of a step of the 7-bit shift; 0 and 32768 together
  // drive the differences to both ends, 0 and 512.
  const int32_t extremes[] = {0, 1, 127, 128, 16384, 32767, 32768};
  for (int32_t r : extremes) {
    for (int32_t g : extremes) {
      for (int32_t b : extremes) {
        const PixelCell cell = ImportPixel16(r, g, b);
        EXPECT_TRUE(cell.Y >= 0 && cell.Y <= 1024 && cell.Dr >= 0 && cell.Dr <= 512 &&
                    cell.Db >= 0 && cell.Db <= 512)
            << r << ' ' << g << ' ' << b;
      }
    }
  }
}

// The row loops of the path under test (HUSHGRAIN_SIMD selects it).
const EngineKernels& Loops() { return SelectKernels(); }

// Row conversions: planes apart, the fourth sample untouched, samples above the host's 16-bit
// range read as 32768.
TEST(RowConversion, FourPlanesAndOutOfRangeSamples) {
  uint16_t in[8] = {65535, 40000, 50000, 7, 1000, 2000, 3000, 9};
  uint16_t out[8] = {1, 1, 1, 1234, 1, 1, 1, 4321};
  int16_t y[2], dr[2], db[2];
  // The import takes the plane count before the width, the export below takes the width before the
  // plane count.
  Loops().importRow16(in, 4, 2, y, dr, db);
  // All three samples read as 32768, so luma is 4 * 32768 >> 7 = 1024 and a zero difference is
  // stored as 32768 >> 7 = 256.
  EXPECT_EQ(y[0], 1024);
  EXPECT_EQ(dr[0], 256);
  Loops().exportRow16(y, dr, db, 2, 4, out);
  const uint16_t expected[8] = {32768, 32768, 32768, 1234, 992, 2016, 2912, 4321};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

struct RowCase {
  int32_t depth;
  int32_t planes;
};

class RowConversionTest : public ::testing::TestWithParam<RowCase> {};

uint32_t NextRandom(uint32_t& state) {
  state = state * 1103515245u + 12345u;
  // The low bits of such a generator repeat after short periods, so they are dropped.
  return state >> 8;
}

// Whole rows of every length up to 70 through the import: every pixel as the one-pixel rule
// gives it (16-bit samples above 32768 read as 32768), nothing written past the row.
TEST_P(RowConversionTest, ImportFollowsThePixelRule) {
  const RowCase c = GetParam();
  const int32_t sampleBytes = c.depth == 16 ? 2 : 1;
  uint32_t state = 12345;
  for (int32_t width = 1; width <= 70; ++width) {
    std::vector<uint8_t> in(size_t(width) * c.planes * sampleBytes);
    for (uint8_t& byte : in) byte = uint8_t(NextRandom(state));
    // Each plane has one entry more than the row. It keeps -7, which no valid cell contains,
    // unless the loop writes too far.
    std::vector<int16_t> planes(size_t(3) * (width + 1), -7);
    int16_t* y = planes.data();
    int16_t* dr = y + width + 1;
    int16_t* db = dr + width + 1;
    if (c.depth == 16) {
      Loops().importRow16(reinterpret_cast<const uint16_t*>(in.data()), c.planes, width, y, dr,
                          db);
    } else {
      Loops().importRow8(in.data(), c.planes, width, y, dr, db);
    }
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* pixel = in.data() + x * c.planes * sampleBytes;
      int32_t rgb[3];
      for (int k = 0; k < 3; ++k) {
        if (c.depth == 16) {
          uint16_t sample;
          // The bytes are copied because the buffer is an array of bytes, not of 16-bit samples.
          std::memcpy(&sample, pixel + 2 * k, 2);
          rgb[k] = sample > 32768 ? 32768 : sample;
        } else {
          rgb[k] = pixel[k];
        }
      }
      const PixelCell want = c.depth == 16 ? ImportPixel16(rgb[0], rgb[1], rgb[2])
                                           : ImportPixel8(rgb[0], rgb[1], rgb[2]);
      ASSERT_EQ(y[x], want.Y) << width << ' ' << x;
      ASSERT_EQ(dr[x], want.Dr) << width << ' ' << x;
      ASSERT_EQ(db[x], want.Db) << width << ' ' << x;
    }
    ASSERT_EQ(y[width], -7);
    ASSERT_EQ(dr[width], -7);
    ASSERT_EQ(db[width], -7);
  }
}

// Whole rows through the export, from planes anywhere in their ranges: samples 0..2 of every
// pixel as the one-pixel rule gives them, the other samples and the bytes after the row kept.
TEST_P(RowConversionTest, ExportFollowsThePixelRule) {
  const RowCase c = GetParam();
  const bool deep = c.depth == 16;
  uint32_t state = 777;
  for (int32_t width = 1; width <= 70; ++width) {
    std::vector<int16_t> y(static_cast<size_t>(width)), dr(y), db(y);
    for (int32_t x = 0; x < width; ++x) {
      // The moduli are one above the largest value, so the ends 1024 and 512, or 1020 and 510 at 8
      // bits, can occur. The three planes are drawn independently, which also gives cells that no
      // real colour produces and so reaches the clamps.
      y[x] = int16_t(NextRandom(state) % (deep ? 1025 : 1021));
      dr[x] = int16_t(NextRandom(state) % (deep ? 513 : 511));
      db[x] = int16_t(NextRandom(state) % (deep ? 513 : 511));
    }
    // Eight samples beyond the row show whether a loop writes past its end.
    const size_t samples = size_t(width) * c.planes + 8;
    std::vector<uint16_t> out16(samples);
    std::vector<uint8_t> out8(samples);
    for (size_t i = 0; i < samples; ++i) {
      out16[i] = uint16_t(NextRandom(state));
      out8[i] = uint8_t(out16[i]);
    }
    const std::vector<uint16_t> before16 = out16;
    const std::vector<uint8_t> before8 = out8;
    if (deep) {
      Loops().exportRow16(y.data(), dr.data(), db.data(), width, c.planes, out16.data());
    } else {
      Loops().exportRow8(y.data(), dr.data(), db.data(), width, c.planes, out8.data());
    }
    for (size_t i = 0; i < samples; ++i) {
      const size_t x = i / size_t(c.planes);
      const size_t k = i % size_t(c.planes);
      // The old content is expected unless the index falls on one of the first three samples of a
      // pixel inside the row. With 4 planes and width 2, indices 3 and 7 and all from 8 on must be
      // unchanged.
      int32_t want = deep ? before16[i] : before8[i];
      if (x < size_t(width) && k < 3) {
        int32_t rgb[3];
        const PixelCell cell{y[x], dr[x], db[x]};
        if (deep) {
          ExportPixel16(cell, rgb);
        } else {
          ExportPixel8(cell, rgb);
        }
        want = rgb[k];
      }
      ASSERT_EQ(deep ? int32_t(out16[i]) : int32_t(out8[i]), want) << width << ' ' << i;
    }
  }
}

// Every luma against a grid of colour differences (every 11th, both ends included), through
// the export of whole rows: the clamps and the division toward zero in every combination.
TEST_P(RowConversionTest, ExportCoversEveryLuma) {
  const RowCase c = GetParam();
  const bool deep = c.depth == 16;
  const int32_t lumaTop = deep ? 1024 : 1020;
  const int32_t differenceTop = deep ? 512 : 510;
  // One row holds each luma once, with x itself as the value, so each pair of differences needs a
  // single call.
  const int32_t width = lumaTop + 1;
  std::vector<int16_t> y(static_cast<size_t>(width)), dr(y), db(y);
  for (int32_t x = 0; x < width; ++x) y[x] = int16_t(x);
  std::vector<uint16_t> out16(size_t(width) * c.planes);
  std::vector<uint8_t> out8(out16.size());
  std::vector<int32_t> grid;
  // The loop stops at 506 for both depths, and the top value, 510 or 512, is added after it. That
  // makes 48 values and 48 * 48 = 2304 rows.
  for (int32_t v = 0; v < differenceTop; v += 11) grid.push_back(v);
  grid.push_back(differenceTop);
  for (int32_t red : grid) {
    for (int32_t blue : grid) {
      std::fill(dr.begin(), dr.end(), int16_t(red));
      std::fill(db.begin(), db.end(), int16_t(blue));
      if (deep) {
        Loops().exportRow16(y.data(), dr.data(), db.data(), width, c.planes, out16.data());
      } else {
        Loops().exportRow8(y.data(), dr.data(), db.data(), width, c.planes, out8.data());
      }
      for (int32_t x = 0; x < width; ++x) {
        int32_t rgb[3];
        const PixelCell cell{x, red, blue};
        if (deep) {
          ExportPixel16(cell, rgb);
        } else {
          ExportPixel8(cell, rgb);
        }
        for (int k = 0; k < 3; ++k) {
          const size_t i = size_t(x) * c.planes + k;
          ASSERT_EQ(deep ? int32_t(out16[i]) : int32_t(out8[i]), rgb[k])
              << x << ' ' << red << ' ' << blue << ' ' << k;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndPlanes, RowConversionTest,
                         ::testing::ValuesIn(std::vector<RowCase>{
                             {8, 3}, {8, 4}, {8, 5}, {16, 3}, {16, 4}, {16, 5}}));

}  // namespace
