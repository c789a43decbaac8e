// Hosts that do not pad deliver only the part of each strip's input that lies inside the image:
// the engine replicates the edges itself, and its output equals a padding host's byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine_host/EngineStrips.h"
#include "tests/engine/EngineHarness.h"

namespace {

// Host buffers of exactly their rows, packed, on the heap: a read or write one byte past the
// last pixel is a sanitizer fault.
struct HostBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  int32_t rowBytes = 0;
};

void Store(uint8_t* at, int32_t depth, int32_t value) {
  if (depth == 16) {
    const uint16_t v = uint16_t(value);
    std::memcpy(at, &v, 2);
  } else {
    *at = uint8_t(value);
  }
}

int32_t Load(const uint8_t* at, int32_t depth) {
  if (depth == 16) {
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
  }
  return *at;
}

// The pixels of rect, each outside the image taken from the nearest pixel inside it.
HostBuffer Serve(const TestImage& image, const Rect& rect) {
  const int32_t bps = image.depth == 16 ? 2 : 1;
  const int32_t width = rect.right - rect.left;
  const int32_t rows = rect.bottom - rect.top;
  HostBuffer buffer;
  buffer.rowBytes = width * image.planes * bps;
  buffer.bytes.reset(new uint8_t[size_t(buffer.rowBytes) * rows]);
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t y = std::clamp(rect.top + r, 0, image.height - 1);
    for (int32_t c = 0; c < width; ++c) {
      const int32_t x = std::clamp(rect.left + c, 0, image.width - 1);
      for (int32_t p = 0; p < image.planes; ++p) {
        Store(buffer.bytes.get() + size_t(r) * buffer.rowBytes + (size_t(c) * image.planes + p) * bps,
              image.depth, image.At(y, x, p));
      }
    }
  }
  return buffer;
}

Rect InImagePart(const Rect& rect, const TestImage& image) {
  return Rect{int16_t(std::max<int32_t>(rect.top, 0)), int16_t(std::max<int32_t>(rect.left, 0)),
              int16_t(std::min<int32_t>(rect.bottom, image.height)),
              int16_t(std::min<int32_t>(rect.right, image.width))};
}

// The engine over filterRect in strips of 32 rows, as the render driver walks it; the host pads
// or delivers the in-image part only. The result is the image with filterRect filtered (and the
// fourth plane, which the engine must not touch, as it was).
TestImage RunOnRect(const TestImage& image, const Rect& filterRect, const FilterSettings& settings,
                    bool padded) {
  FilterRecord record;
  std::memset(&record, 0, sizeof record);
  record.planes = int16_t(image.planes);
  record.depth = image.depth;
  record.filterRect = filterRect;
  record.inputRate = 65536;
  FilterEngine engine;
  std::vector<uint8_t> memory(size_t(WorkingBufferSize(record)));
  LayoutWorkingBuffer(engine, record, memory.data());
  PrepareFilter(engine, settings, record, filterRect);

  TestImage result = image;
  const int32_t bps = image.depth == 16 ? 2 : 1;
  for (int32_t top = filterRect.top; top < filterRect.bottom; top += 32) {
    record.outRect = filterRect;
    record.outRect.top = int16_t(top);
    record.outRect.bottom = int16_t(std::min<int32_t>(top + 32, filterRect.bottom));
    GrowInputRect(record);
    if (!padded) record.inRect = InImagePart(record.inRect, image);
    const HostBuffer in = Serve(image, record.inRect);
    HostBuffer out = Serve(image, record.outRect);
    record.inData = in.bytes.get();
    record.inRowBytes = in.rowBytes;
    record.outData = out.bytes.get();
    record.outRowBytes = out.rowBytes;
    FilterStrip(engine, record);
    const Rect& r = record.outRect;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x) {
        for (int32_t p = 0; p < image.planes; ++p) {
          result.At(y, x, p) = Load(out.bytes.get() + size_t(y - r.top) * out.rowBytes +
                                        (size_t(x - r.left) * image.planes + p) * bps,
                                    image.depth);
        }
      }
    }
  }
  return result;
}

// Filter rectangles at every edge and corner, inside and whole: each side at the image's edge or
// a third of the way in.
std::vector<Rect> RectsOf(int32_t width, int32_t height) {
  std::vector<Rect> rects;
  for (int32_t top : {0, height / 3}) {
    for (int32_t bottom : {height, height - height / 3}) {
      for (int32_t left : {0, width / 3}) {
        for (int32_t right : {width, width - width / 3}) {
          if (bottom <= top || right <= left) continue;
          const Rect rect{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
          const bool seen = std::any_of(rects.begin(), rects.end(), [&](const Rect& r) {
            return r.top == top && r.left == left && r.bottom == bottom && r.right == right;
          });
          if (!seen) rects.push_back(rect);
        }
      }
    }
  }
  return rects;
}

struct ImageSize {
  int32_t width, height;
};

std::string Describe(const ImageSize& size, const Rect& rect, int32_t depth, int32_t planes) {
  return std::to_string(size.width) + "x" + std::to_string(size.height) + " rect " +
         std::to_string(rect.top) + "," + std::to_string(rect.left) + "," +
         std::to_string(rect.bottom) + "," + std::to_string(rect.right) + " depth " +
         std::to_string(depth) + " planes " + std::to_string(planes);
}

TEST(UnpaddedHost, OutputEqualsThePaddedRunAtEveryEdgeAndCorner) {
  const ImageSize sizes[] = {{1, 1},   {1, 45},  {45, 1},  {20, 21}, {21, 20}, {22, 22},
                             {31, 33}, {32, 32}, {33, 31}, {64, 70}, {3, 100}};
  TestRandom random{2024};
  int32_t compared = 0;
  for (const ImageSize& size : sizes) {
    for (int32_t depth : {8, 16}) {
      for (int32_t planes : {3, 4}) {
        const Pattern pattern = planes == 3 ? Pattern::kSpeckle : Pattern::kSteps;
        const TestImage image = MakeImage(size.width, size.height, planes, depth, pattern, random);
        const FilterSettings settings{
            {random.Range(1, 10), random.Range(40, 100), random.Range(0, 100), random.Range(30, 100)}};
        for (const Rect& rect : RectsOf(size.width, size.height)) {
          const TestImage padded = RunOnRect(image, rect, settings, true);
          const TestImage unpadded = RunOnRect(image, rect, settings, false);
          ASSERT_TRUE(padded.samples == unpadded.samples) << Describe(size, rect, depth, planes);
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 300);
}

// The padded run is the reference's; so the unpadded run over the whole image is too, for every
// Size.
TEST(UnpaddedHost, WholeImageEqualsTheReferenceForEverySize) {
  TestRandom random{77};
  for (int32_t radius = 1; radius <= 10; ++radius) {
    const int32_t depth = radius % 2 ? 8 : 16;
    const int32_t planes = radius % 3 ? 3 : 4;
    const TestImage image = MakeImage(21 + radius, 43 - radius, planes, depth, Pattern::kNoise, random);
    const FilterSettings settings{{radius, 90, 40, 80}};
    const Rect whole{0, 0, int16_t(image.height), int16_t(image.width)};
    TestImage want = ReferenceFilter(image, settings, 65536);
    if (planes == 4) {
      for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) want.At(y, x, 3) = image.At(y, x, 3);
    }
    EXPECT_TRUE(RunOnRect(image, whole, settings, false).samples == want.samples) << radius;
  }
}

}  // namespace
