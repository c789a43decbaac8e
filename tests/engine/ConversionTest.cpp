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
  EXPECT_EQ(engine.inputCells[0].Y, 1024);
  EXPECT_EQ(engine.inputCells[0].Dr, 256);
  engine.outputCells[0] = engine.inputCells[0];
  engine.outputCells[1] = engine.inputCells[1];
  ExportStrip16(engine, record);
  const uint16_t expected[8] = {32768, 32768, 32768, 1234, 992, 2016, 2912, 4321};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

}  // namespace
