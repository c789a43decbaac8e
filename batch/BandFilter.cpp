#include "batch/BandFilter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// The engine and its working buffer, kept by each thread from one band to the next: a fresh
// buffer per band would cost its page faults every time.
struct BandMemory {
  std::unique_ptr<FilterEngine> engine;
  KeptMemory buffer;
};
thread_local BandMemory bandMemory;

// The image at its own size: a sampling rate of 1.0 in 16.16 fixed point.
constexpr int32_t kFullRate = 65536;

}  // namespace

int32_t BandRows(int32_t height, int32_t threads) {
  constexpr int32_t kBandsPerThread = 4;
  constexpr int32_t kLeastRows = 64;
  const int32_t bands = std::max(1, threads) * kBandsPerThread;
  return std::max(kLeastRows, (height + bands - 1) / bands);
}

bool FilterBand(const BandInput& input, const PackedImage& output, const FilterSettings& settings,
                int32_t first, int32_t last, std::atomic<int64_t>* rowsDone) {
  const ImageShape& shape = input.shape;
  const int32_t pixelBytes = shape.PixelBytes();

  BandMemory& memory = bandMemory;
  if (!memory.engine) memory.engine.reset(new (std::nothrow) FilterEngine());
  FilterEngine* engine = memory.engine.get();
  if (!engine) return false;
  uint8_t* buffer = memory.buffer.Get(size_t(WorkingBufferSize(shape.width)));
  if (!buffer) return false;

  if (shape.channels == 4) {
    // The engine writes samples 0..2 of each pixel; the alpha passes through from the input.
    for (int32_t y = first; y < last; ++y) {
      std::memcpy(output.Row(y), input.origin + y * input.rowBytes,
                  size_t(shape.width) * size_t(pixelBytes));
    }
  }
  LayoutWorkingBuffer(*engine, shape.width, buffer);
  PrepareFilter(*engine, settings, kFullRate, shape.width);
  // Each strip in the output's coordinates: of its input, the rows and columns around it, the
  // part that the input holds is delivered (all of it from a padded image).
  const StripRect& held = input.held;
  StripView strip;
  strip.inRowBytes = int32_t(input.rowBytes);
  strip.outRowBytes = int32_t(output.rowBytes);
  strip.planes = shape.channels;
  strip.depth = shape.depth;
  for (int32_t top = first; top < last; top = StripBottom(top, last)) {
    strip.outRect = StripRect{top, 0, StripBottom(top, last), shape.width};
    const StripRect grown = GrowInputRect(strip.outRect);
    strip.inRect =
        StripRect{std::max(grown.top, held.top), std::max(grown.left, held.left),
                  std::min(grown.bottom, held.bottom), std::min(grown.right, held.right)};
    strip.inData =
        input.origin + strip.inRect.top * input.rowBytes + strip.inRect.left * pixelBytes;
    strip.outData = output.Row(top);
    FilterStrip(*engine, strip);
    HostRowsToFile(output, top, strip.outRect.bottom);
    rowsDone->fetch_add(strip.outRect.bottom - top, std::memory_order_relaxed);
  }
  return true;
}
