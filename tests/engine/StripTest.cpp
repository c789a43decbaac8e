#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/EngineInternal.h"
#include "tests/engine/EngineHarness.h"

namespace {

TEST(GrowInputRect, AddsTheMargins) {
  FilterRecord record;
  std::memset(&record, 0, sizeof record);
  record.outRect = Rect{0, 0, 40, 60};
  GrowInputRect(record);
  EXPECT_EQ(record.inRect.top, -10);
  EXPECT_EQ(record.inRect.left, -10);
  EXPECT_EQ(record.inRect.bottom, 51);
  EXPECT_EQ(record.inRect.right, 71);
}

// An output rectangle without rows or columns filters nothing and reads nothing: the input
// pointer is null, the working buffer is not laid out, and neither the output nor the engine
// changes.
TEST(FilterStrip, EmptyRectangleTouchesNothing) {
  const Rect empties[] = {{5, 0, 5, 10}, {0, 7, 10, 7}, {9, 3, 2, 8}};
  for (const Rect& rect : empties) {
    for (int32_t depth : {8, 16}) {
      FilterRecord record;
      std::memset(&record, 0, sizeof record);
      record.planes = 3;
      record.depth = depth;
      record.outRect = rect;
      GrowInputRect(record);
      record.inRowBytes = 300;
      record.outRowBytes = 300;
      std::vector<uint8_t> output(size_t(300) * 16, 0xA5);
      record.outData = output.data();
      FilterEngine engine;
      std::memset(&engine, 0, sizeof engine);
      FilterStrip(engine, record);
      FilterPreviewRect(engine, record);
      EXPECT_EQ(record.outRect.top, rect.top);
      EXPECT_EQ(record.outRect.bottom, rect.bottom);
      EXPECT_EQ(output, std::vector<uint8_t>(output.size(), 0xA5));
      // Nor does the engine's state change: no row state is begun.
      FilterEngine untouched;
      std::memset(&untouched, 0, sizeof untouched);
      EXPECT_EQ(std::memcmp(&engine, &untouched, sizeof engine), 0);
    }
  }
}

// A 150-row preview in strips of 32 rows; afterwards the record is as before.
TEST(FilterPreviewRect, RestoresTheRecordAndMatchesTheReference) {
  TestRandom random{150};
  const TestImage image = MakeImage(61, 150, 3, 8, Pattern::kSpeckle, random);
  const FilterSettings settings{{6, 80, 20, 70}};
  RunOptions options;
  options.preview = true;
  options.inputRate = 2 * 65536;
  EXPECT_EQ(RunEngine(image, settings, options).samples,
            ReferenceFilter(image, settings, options.inputRate).samples);

  std::vector<uint8_t> in(size_t(82) * 171 * 3);
  std::vector<uint8_t> out(size_t(61) * 150 * 3);
  FilterRecord record;
  std::memset(&record, 0, sizeof record);
  record.planes = 3;
  record.depth = 16;  // the preview is 8-bit whatever the document
  record.inputRate = 65536;
  record.filterRect = Rect{0, 0, 150, 61};
  record.outRect = Rect{0, 0, 150, 61};
  record.inRect = Rect{1, 2, 3, 4};
  record.inData = in.data();
  record.outData = out.data();
  record.inRowBytes = 82 * 3;
  record.outRowBytes = 61 * 3;
  FilterEngine engine;
  std::vector<uint8_t> memory(size_t(WorkingBufferSize(record)));
  LayoutWorkingBuffer(engine, record, memory.data());
  PrepareFilter(engine, settings, record, record.outRect);
  FilterPreviewRect(engine, record);
  EXPECT_EQ(record.inRect.top, 1);
  EXPECT_EQ(record.inRect.right, 4);
  EXPECT_EQ(record.outRect.top, 0);
  EXPECT_EQ(record.outRect.bottom, 150);
  // Copies: the packed record's pointers may be misaligned for a reference.
  const void* inData = record.inData;
  const void* outData = record.outData;
  EXPECT_EQ(inData, in.data());
  EXPECT_EQ(outData, out.data());
}

// A one-pixel image: its one strip reads 22 x 22 copies of the pixel and gives it back.
TEST(FilterStrip, OnePixelImageIsKept) {
  TestRandom random{1};
  for (int32_t depth : {8, 16}) {
    for (int32_t planes : {3, 4}) {
      const TestImage image = MakeImage(1, 1, planes, depth, Pattern::kNoise, random);
      const TestImage got = RunEngine(image, FilterSettings{{10, 100, 0, 100}}, RunOptions{});
      if (depth == 8) {
        for (int32_t p = 0; p < 3; ++p) EXPECT_EQ(got.At(0, 0, p), image.At(0, 0, p));
      } else {
        // The filter leaves the lone pixel's cell alone: it comes back as the 16-bit conversion
        // there and back gives it, which drops the seven low bits.
        int32_t rgb[3];
        ExportPixel16(ImportPixel16(image.At(0, 0, 0), image.At(0, 0, 1), image.At(0, 0, 2)), rgb);
        for (int32_t p = 0; p < 3; ++p) EXPECT_EQ(got.At(0, 0, p), rgb[p]) << "plane " << p;
      }
      if (planes == 4) {
        EXPECT_EQ(got.At(0, 0, 3), TransparencyMarker(0, 0, depth));
      }
    }
  }
}

// Strips of 1, 7 and 32 rows continue the running state exactly.
TEST(FilterStrip, StripHeightDoesNotChangeTheResult) {
  TestRandom random{100};
  const TestImage image = MakeImage(29, 100, 4, 8, Pattern::kGradient, random);
  const FilterSettings settings{{5, 70, 30, 60}};
  const TestImage want = ReferenceFilter(image, settings, 65536);
  for (int32_t rows : {1, 7, 32}) {
    RunOptions options;
    options.stripRows = rows;
    EXPECT_EQ(RunEngine(image, settings, options).samples, want.samples) << rows;
  }
}

}  // namespace
