#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/EngineInternal.h"

namespace {

TEST(WorkingBuffer, SizeAndRegions) {
  FilterRecord record;
  std::memset(&record, 0, sizeof record);
  record.filterRect = Rect{3, 5, 9, 6};  // one pixel wide
  EXPECT_EQ(WorkingBufferSize(record), 19432);
  record.filterRect = Rect{0, 100, 10, 4100};
  EXPECT_EQ(WorkingBufferSize(record), 1372 * 4000 + 18060);

  FilterEngine engine;
  std::vector<uint8_t> memory(size_t(WorkingBufferSize(record)));
  LayoutWorkingBuffer(engine, record, memory.data());
  const uint8_t* base = memory.data();
  EXPECT_EQ(reinterpret_cast<uint8_t*>(engine.inputCells), base);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(engine.outputCells), base + 16 * 53 * 4021);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(engine.lumaLine), base + 16 * (53 * 4021 + 32 * 4000));
  EXPECT_EQ(engine.columnSumsDr, engine.lumaLine + 4021);
  EXPECT_EQ(engine.columnSumsDb, engine.columnSumsDr + 4021);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(engine.columnSumsDb + 4021), base + memory.size());
}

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
        {8, {0, 301, 0, 301}, {24, 0, 24}},
        {8, {1020, 510, 0, 0}, {255, 255, 0}},
        {8, {0, 0, 0, 0}, {0, 128, 0}},
        {8, {1020, 255, 0, 255}, {255, 255, 255}},
        {16, {1024, 256, 0, 256}, {32768, 32768, 32768}},
        {16, {0, 512, 0, 0}, {32768, 0, 0}},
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

INSTANTIATE_TEST_SUITE_P(Cases, RoundTrip16Test,
                         ::testing::ValuesIn(std::vector<RoundTrip16>{
                             {{100, 100, 100}, {96, 96, 96}},
                             {{1000, 2000, 3000}, {992, 2016, 2912}},
                             {{31, 31, 31}, {0, 0, 0}},
                             {{32768, 32768, 32768}, {32768, 32768, 32768}},
                             {{0, 0, 0}, {0, 0, 0}},
                         }));

TEST(Conversion16, CellsStayInTheirRanges) {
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

// Strip conversions: planes apart, the fourth sample untouched, samples above the host's 16-bit
// range read as 32768.
TEST(StripConversion, FourPlanesAndOutOfRangeSamples) {
  FilterRecord record;
  std::memset(&record, 0, sizeof record);
  record.filterRect = Rect{0, 0, 1, 2};
  record.planes = 4;
  // The two pixels alone, as a host that does not pad delivers them: cells (10, 10) and (10, 11)
  // of the grown input.
  record.inRect = Rect{0, 0, 1, 2};
  record.outRect = Rect{0, 0, 1, 2};
  uint16_t in[8] = {65535, 40000, 50000, 7, 1000, 2000, 3000, 9};
  uint16_t out[8] = {1, 1, 1, 1234, 1, 1, 1, 4321};
  record.inData = in;
  record.outData = out;
  record.inRowBytes = sizeof in;
  record.outRowBytes = sizeof out;
  FilterEngine engine;
  std::vector<uint8_t> memory(size_t(WorkingBufferSize(record)));
  LayoutWorkingBuffer(engine, record, memory.data());
  ImportStrip16(engine, record);
  const PixelCell* pixels = engine.inputCells + 10 * 23 + 10;
  EXPECT_EQ(pixels[0].Y, 1024);
  EXPECT_EQ(pixels[0].Dr, 256);
  engine.outputCells[0] = pixels[0];
  engine.outputCells[1] = pixels[1];
  ExportStrip16(engine, record);
  const uint16_t expected[8] = {32768, 32768, 32768, 1234, 992, 2016, 2912, 4321};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

struct StripImportCase {
  int32_t depth;
  int32_t planes;
};

class StripImportTest : public ::testing::TestWithParam<StripImportCase> {};

// Whole rows through the strip import: every pixel as the one-pixel rule gives it (16-bit samples
// above 32768 read as 32768), the reserved word of every cell untouched.
TEST_P(StripImportTest, RowsFollowThePixelRule) {
  const StripImportCase c = GetParam();
  const int32_t width = 45;
  const int32_t rows = 3;
  FilterRecord record;
  std::memset(&record, 0, sizeof record);
  record.filterRect = Rect{0, 0, 1, width - 21};
  record.planes = int16_t(c.planes);
  // The first rows of the strip's grown input; the rest replicate the last of them.
  record.outRect = record.filterRect;
  record.inRect = Rect{-10, -10, int16_t(rows - 10), int16_t(width - 10)};
  const int32_t sampleBytes = c.depth == 16 ? 2 : 1;
  record.inRowBytes = width * c.planes * sampleBytes + 6;
  std::vector<uint8_t> in(size_t(record.inRowBytes) * rows);
  uint32_t state = 12345;
  for (uint8_t& byte : in) {
    state = state * 1103515245u + 12345u;
    byte = uint8_t(state >> 24);
  }
  record.inData = in.data();
  FilterEngine engine;
  std::vector<uint8_t> memory(size_t(WorkingBufferSize(record)));
  LayoutWorkingBuffer(engine, record, memory.data());
  const int32_t cellRows = 22;  // one output row and the margins
  for (int32_t i = 0; i < cellRows * width; ++i) engine.inputCells[i].reserved = -7;
  if (c.depth == 16) {
    ImportStrip16(engine, record);
  } else {
    ImportStrip8(engine, record);
  }
  for (int32_t y = 0; y < cellRows; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int32_t row = y < rows ? y : rows - 1;
      const uint8_t* pixel = in.data() + row * record.inRowBytes + x * c.planes * sampleBytes;
      int32_t rgb[3];
      for (int k = 0; k < 3; ++k) {
        if (c.depth == 16) {
          uint16_t sample;
          std::memcpy(&sample, pixel + 2 * k, 2);
          rgb[k] = sample > 32768 ? 32768 : sample;
        } else {
          rgb[k] = pixel[k];
        }
      }
      const PixelCell want = c.depth == 16 ? ImportPixel16(rgb[0], rgb[1], rgb[2])
                                           : ImportPixel8(rgb[0], rgb[1], rgb[2]);
      const PixelCell& got = engine.inputCells[y * width + x];
      ASSERT_EQ(got.Y, want.Y) << y << ' ' << x;
      ASSERT_EQ(got.Dr, want.Dr) << y << ' ' << x;
      ASSERT_EQ(got.Db, want.Db) << y << ' ' << x;
      ASSERT_EQ(got.reserved, -7) << y << ' ' << x;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndPlanes, StripImportTest,
                         ::testing::ValuesIn(std::vector<StripImportCase>{
                             {8, 3}, {8, 4}, {8, 5}, {16, 3}, {16, 4}, {16, 5}}));

}  // namespace
