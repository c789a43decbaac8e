#include "tools/batch/BandFilter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "engine/FilterEngine.h"

namespace {

// The engine and its working buffer, kept by each thread from one band to the next: a fresh
// buffer per band would cost its page faults every time.
struct BandMemory {
  std::unique_ptr<FilterEngine> engine;
  ImageMemory buffer;
  size_t bytes = 0;
};
thread_local BandMemory bandMemory;

}  // namespace

int32_t BandRows(int32_t height, int32_t threads) {
  constexpr int32_t kBandsPerThread = 4;
  constexpr int32_t kLeastRows = 64;
  const int32_t bands = std::max(1, threads) * kBandsPerThread;
  return std::max(kLeastRows, (height + bands - 1) / bands);
}

bool FilterBand(const PaddedImage& input, const PackedImage& output, const FilterSettings& settings,
                int32_t first, int32_t last, std::atomic<int64_t>* rowsDone) {
  const ImageShape& shape = input.shape;
  const int32_t pixelBytes = shape.PixelBytes();

  // The engine looks only at sizes, so each strip is given as rows 0..rows - 1 of a rectangle
  // as wide as the image: the image's height is not bound by 16-bit coordinates.
  std::unique_ptr<FilterRecord> record(new (std::nothrow) FilterRecord());
  BandMemory& memory = bandMemory;
  if (!memory.engine) memory.engine.reset(new (std::nothrow) FilterEngine());
  FilterEngine* engine = memory.engine.get();
  if (!record || !engine) return false;
  record->planes = int16_t(shape.channels);
  record->depth = shape.depth;
  record->inputRate = kFixedOne;
  record->filterRect = Rect{0, 0, int16_t(kStripRows), int16_t(shape.width)};
  const size_t bytes = size_t(WorkingBufferSize(*record));
  if (memory.bytes < bytes) {
    memory.buffer = AllocateImageMemory(bytes);
    memory.bytes = memory.buffer ? bytes : 0;
    if (!memory.buffer) return false;
  }
  LayoutWorkingBuffer(*engine, *record, memory.buffer.get());
  PrepareFilter(*engine, settings, *record, record->filterRect);

  record->inRowBytes = int32_t(input.rowBytes);
  record->outRowBytes = int32_t(output.rowBytes);
  for (int32_t top = first; top < last; top = StripBottom(top, last)) {
    const int32_t rows = StripBottom(top, last) - top;
    record->outRect = Rect{0, 0, int16_t(rows), int16_t(shape.width)};
    GrowInputRect(*record);
    record->inData = input.Row(top - kMarginBefore) - kMarginBefore * pixelBytes;
    record->outData = output.Row(top);
    if (shape.channels == 4) {
      // The engine writes samples 0..2 of each pixel; the alpha passes through from the input.
      for (int32_t y = top; y < top + rows; ++y) {
        std::memcpy(output.Row(y), input.Row(y), size_t(output.rowBytes));
      }
    }
    FilterStrip(*engine, *record);
    HostRowsToFile(output, top, top + rows);
    rowsDone->fetch_add(rows, std::memory_order_relaxed);
  }
  return true;
}
