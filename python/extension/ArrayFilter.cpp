#include "ArrayFilter.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/BandFilter.h"
#include "engine/FilterEngine.h"

namespace {

ImageShape ShapeOf(const ArrayImage& image) {
  ImageShape shape;
  shape.width = image.width;
  shape.height = image.height;
  shape.channels = image.channels;
  shape.depth = image.depth;
  return shape;
}

// Pixels packed as the engine reads and writes them, rows one after the other downwards, with
// row bytes that a strip view holds, and every sample at its own alignment.
bool EnginePacked(const ArrayImage& image) {
  const ptrdiff_t sampleBytes = image.depth / 8;
  return image.sampleBytes == sampleBytes && image.pixelBytes == image.channels * sampleBytes &&
         image.rowBytes >= image.width * image.pixelBytes && image.rowBytes <= INT32_MAX &&
         reinterpret_cast<uintptr_t>(image.data) % uintptr_t(sampleBytes) == 0 &&
         image.rowBytes % sampleBytes == 0;
}

// The bytes an image's samples span, from the lowest to one past the highest.
void Extent(const ArrayImage& image, uintptr_t* low, uintptr_t* high) {
  const ptrdiff_t steps[3] = {image.rowBytes, image.pixelBytes, image.sampleBytes};
  const int32_t counts[3] = {image.height, image.width, image.channels};
  uintptr_t start = reinterpret_cast<uintptr_t>(image.data);
  uintptr_t end = start + uintptr_t(image.depth / 8);
  for (int32_t k = 0; k < 3; ++k) {
    const ptrdiff_t reach = steps[k] * (counts[k] - 1);
    if (reach < 0)
      start -= uintptr_t(-reach);
    else
      end += uintptr_t(reach);
  }
  *low = start;
  *high = end;
}

bool Overlap(const ArrayImage& a, const ArrayImage& b) {
  uintptr_t aLow, aHigh, bLow, bHigh;
  Extent(a, &aLow, &aHigh);
  Extent(b, &bLow, &bHigh);
  return aLow < bHigh && bLow < aHigh;
}

// Rows first..last - 1 of one image into the packed rows of another, sample by sample.
template <typename Sample>
void CopyRows(const ArrayImage& from, const ArrayImage& to, int32_t first, int32_t last) {
  for (int32_t y = first; y < last; ++y) {
    const uint8_t* src = from.data + y * from.rowBytes;
    uint8_t* dst = to.data + y * to.rowBytes;
    if (EnginePacked(from) && EnginePacked(to)) {
      std::memcpy(dst, src, size_t(from.width) * size_t(from.pixelBytes));
      continue;
    }
    for (int32_t x = 0; x < from.width; ++x) {
      const uint8_t* pixel = src + x * from.pixelBytes;
      uint8_t* out = dst + x * to.pixelBytes;
      for (int32_t c = 0; c < from.channels; ++c) {
        Sample sample;
        std::memcpy(&sample, pixel + c * from.sampleBytes, sizeof sample);
        std::memcpy(out + c * to.sampleBytes, &sample, sizeof sample);
      }
    }
  }
}

void CopyImageRows(const ArrayImage& from, const ArrayImage& to, int32_t first, int32_t last) {
  if (from.depth == 16)
    CopyRows<uint16_t>(from, to, first, last);
  else
    CopyRows<uint8_t>(from, to, first, last);
}

ArrayImage ArrayOf(const ImageShape& shape, uint8_t* row0, ptrdiff_t rowBytes) {
  ArrayImage image;
  image.data = row0;
  image.width = shape.width;
  image.height = shape.height;
  image.channels = shape.channels;
  image.depth = shape.depth;
  image.rowBytes = rowBytes;
  image.sampleBytes = shape.depth / 8;
  image.pixelBytes = shape.PixelBytes();
  return image;
}

// Helper threads kept from one call to the next, as the batch tool keeps its workers for a whole
// batch: each keeps its engine and working buffer (BandFilter's per-thread memory), and a call
// costs a wake-up rather than a thread's start. One call has the pool at a time; others make
// threads of their own. Never destroyed, so that no thread has to end with the process.
class HelperPool {
 public:
  // Runs `work` on the calling thread and on up to `helpers` pool threads; false, with nothing
  // done, when another call has the pool.
  bool Run(int32_t helpers, const std::function<void()>& work) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (busy_) return false;
    busy_ = true;
    while (int32_t(threads_) < helpers) {
      try {
        std::thread([this] { Serve(); }).detach();
        ++threads_;
      } catch (const std::system_error&) {
        break;  // fewer helpers: the ones there take every band
      }
    }
    work_ = &work;
    open_ = std::min(helpers, threads_);
    claimed_ = finished_ = 0;
    ++generation_;
    wake_.notify_all();
    lock.unlock();
    work();
    // Helpers that have not woken yet are no longer waited for: the work is shared out.
    lock.lock();
    open_ = 0;
    done_.wait(lock, [this] { return finished_ == claimed_; });
    busy_ = false;
    return true;
  }

  // The pool of this process; a child made by fork() gets a new one, since it has none of the
  // parent's threads.
  static HelperPool& Get() {
    static std::once_flag registered;
    std::call_once(registered, [] {
      pool = new HelperPool();
      pthread_atfork(nullptr, nullptr, [] { pool = new HelperPool(); });
    });
    return *pool;
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (uint64_t seen = generation_;;) {
      wake_.wait(lock, [&] { return generation_ != seen && claimed_ < open_; });
      seen = generation_;
      ++claimed_;
      const std::function<void()>* work = work_;
      lock.unlock();
      (*work)();
      lock.lock();
      ++finished_;
      done_.notify_all();
    }
  }

  static HelperPool* pool;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  bool busy_ = false;
  int32_t threads_ = 0;
  int32_t open_ = 0;  // helpers that may still join the current call
  int32_t claimed_ = 0;
  int32_t finished_ = 0;
  uint64_t generation_ = 0;
  const std::function<void()>* work_ = nullptr;
};

HelperPool* HelperPool::pool = nullptr;

// Runs work(first, last) over the rows in bands of `rows`, taken one after the other by up to
// `threads` threads, the calling one among them.
void InBands(int32_t height, int32_t rows, int32_t threads,
             const std::function<void(int32_t, int32_t)>& work) {
  const int32_t bands = (height + rows - 1) / rows;
  std::atomic<int32_t> next{0};
  const std::function<void()> take = [&] {
    for (int32_t band; (band = next.fetch_add(1)) < bands;) {
      work(band * rows, std::min(height, (band + 1) * rows));
    }
  };
  const int32_t helpers = std::min(threads, bands) - 1;
  if (helpers <= 0) return take();
  if (HelperPool::Get().Run(helpers, take)) return;
  std::vector<std::thread> own;
  for (int32_t i = 0; i < helpers; ++i) {
    try {
      own.emplace_back(take);
    } catch (const std::system_error&) {
      break;
    }
  }
  take();
  for (std::thread& helper : own) helper.join();
}

}  // namespace

bool FilterArrayImage(const ArrayImage& input, const ArrayImage& output, int32_t top, int32_t left,
                      const FilterSettings& settings, int32_t threads, std::string* error) {
  const ImageShape shape = ShapeOf(output);
  threads = std::max(1, threads);
  const int32_t bandRows = BandRows(shape.height, threads);

  // The engine reads 8-bit pixels where they are, and replicates the image's edges itself; other
  // layouts, 16-bit samples (whose colours go into the host's range) and an input that the output
  // overwrites are decoded first into the padded layout, as the batch tool decodes a file.
  BandInput source;
  source.shape = shape;
  PaddedImage padded;
  if (input.depth == 8 && EnginePacked(input) && !Overlap(input, output)) {
    source.origin = input.data + top * input.rowBytes + left * input.pixelBytes;
    source.rowBytes = input.rowBytes;
    source.held = StripRect{-top, -left, input.height - top, input.width - left};
  } else {
    const ImageShape whole = ShapeOf(input);
    if (!AllocatePadded(whole, &padded, error)) return false;
    const ArrayImage rows = ArrayOf(whole, padded.Row(0), padded.rowBytes);
    InBands(whole.height, BandRows(whole.height, threads), threads,
            [&](int32_t first, int32_t last) {
              CopyImageRows(input, rows, first, last);
              for (int32_t y = first; y < last; ++y) FinishDecodedRow(padded, y);
            });
    FillMarginRows(padded);
    const BandInput all = BandInputOf(padded);
    source.origin = padded.Row(top) + left * whole.PixelBytes();
    source.rowBytes = padded.rowBytes;
    source.held = StripRect{all.held.top - top, all.held.left - left, all.held.bottom - top,
                            all.held.right - left};
  }

  // The engine writes into the output where it has the engine's layout, otherwise into rows of
  // its own that are copied over afterwards. The view's storage is not owned (its release has no
  // mapping to undo).
  PackedImage packed;
  const bool direct = EnginePacked(output);
  if (direct) {
    packed.shape = shape;
    packed.rowBytes = output.rowBytes;
    packed.storage = ImageMemory(output.data, ImageMemoryRelease{});
  } else if (!AllocatePacked(shape, &packed, error)) {
    return false;
  }

  std::atomic<bool> failed{false};
  std::atomic<int64_t> rowsDone{0};
  InBands(shape.height, bandRows, threads, [&](int32_t first, int32_t last) {
    if (!FilterBand(source, packed, settings, first, last, &rowsDone)) failed = true;
    if (!direct) CopyImageRows(ArrayOf(shape, packed.Row(0), packed.rowBytes), output, first, last);
  });
  if (direct) packed.storage.release();
  if (failed) *error = "out of memory for the filter";
  return !failed;
}

int32_t DependencyRadius(const FilterSettings& settings) {
  // The reach follows from the prepared tables. The colour pull of a pixel averages the 21 x 21
  // box around it: kMarginBefore (10) rows and columns on every side (a strip's 11th row after
  // its output only advances the box's running sums for the next row). The luma correction
  // smooths over the kernel's radius in both directions. A response table that is zero
  // everywhere makes its term independent of the neighbours.
  std::unique_ptr<FilterEngine> engine(new (std::nothrow) FilterEngine());
  if (!engine) return kMarginBefore;
  PrepareFilter(*engine, settings, 65536, 1);
  const auto anyNonZero = [](const int32_t* table) {
    return std::any_of(table, table + 2049, [](int32_t value) { return value != 0; });
  };
  if (anyNonZero(engine->chromaShift)) return kMarginBefore;
  if (anyNonZero(engine->lumaChange)) return int32_t(engine->kernel.radius);
  return 0;
}
