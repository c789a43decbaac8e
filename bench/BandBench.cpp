// band_bench [RUNS] [THREADS]: the batch tool's filter stage alone, a 4000 x 3000 image cut into
// bands as hushgrain cuts it, on 1 thread and on THREADS (default: every core);
// fastest of RUNS runs (default 7) each, and the speed-up of the many threads over the one. The
// reference: the same bands copied row by row from the input to the output with memcpy, which
// shows how far the memory lets many threads go.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tools/batch/BandFilter.h"
#include "tools/hushgrain/SampleImage.h"

namespace {

using Clock = std::chrono::steady_clock;

// The test sample, decoded into the batch tool's padded layout.
PaddedImage MakeInput(int32_t depth) {
  SampleOptions options;
  options.width = 4000;
  options.height = 3000;
  options.depth = depth;
  ImageFile file;
  MakeSampleImage(options, &file);
  ImageShape shape;
  shape.width = file.width;
  shape.height = file.height;
  shape.channels = file.channels;
  shape.depth = depth;
  PaddedImage image;
  std::string error;
  if (!AllocatePadded(shape, &image, &error)) std::abort();
  const size_t samples = size_t(shape.width) * size_t(shape.channels);
  for (int32_t y = 0; y < shape.height; ++y) {
    const uint16_t* source = file.samples.data() + size_t(y) * samples;
    uint8_t* row = image.Row(y);
    for (size_t i = 0; i < samples; ++i) {
      if (depth == 8) row[i] = uint8_t(source[i]);
      else reinterpret_cast<uint16_t*>(row)[i] = source[i];
    }
    FinishDecodedRow(image, y);
  }
  FillMarginRows(image);
  return image;
}

// Bands of rows as the tool cuts them (BandRows), taken by the threads one after the other.
template <typename Work>
double OnThreads(int32_t height, int32_t threads, Work work) {
  const int32_t rows = BandRows(height, threads);
  std::atomic<int32_t> next{0};
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int32_t i = 0; i < threads; ++i) {
    workers.emplace_back([&] {
      for (int32_t first; (first = next.fetch_add(rows)) < height;) {
        work(first, std::min(height, first + rows));
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double CopyOnThreads(const PaddedImage& input, const PackedImage& output, int32_t threads) {
  return OnThreads(input.shape.height, threads, [&](int32_t first, int32_t last) {
    for (int32_t y = first; y < last; ++y) {
      std::memcpy(output.Row(y), input.Row(y), size_t(output.rowBytes));
    }
  });
}

double FilterOnThreads(const PaddedImage& input, const PackedImage& output,
                       const FilterSettings& settings, int32_t threads) {
  std::atomic<int64_t> done{0};
  return OnThreads(input.shape.height, threads, [&](int32_t first, int32_t last) {
    FilterBand(input, output, settings, first, last, &done);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int32_t many =
      argc > 2 ? std::max(1, std::atoi(argv[2])) : int32_t(std::thread::hardware_concurrency());
  const FilterSettings settings = {{4, 50, 30, 50}};
  std::printf("%-22s %7s %10s %10s %8s %10s %10s %10s %8s\n", "figure", "threads", "1 thread",
              "N threads", "speed-up", "per thread", "memcpy 1", "memcpy N", "speed-up");
  for (const int32_t depth : {8, 16}) {
    const PaddedImage input = MakeInput(depth);
    PackedImage output;
    std::string error;
    if (!AllocatePacked(input.shape, &output, &error)) return 1;
    double one = 1e9, all = 1e9, copyOne = 1e9, copyAll = 1e9;
    // Interleaved, so that a busy moment of the machine touches all of them.
    for (int i = 0; i < runs; ++i) {
      one = std::min(one, FilterOnThreads(input, output, settings, 1));
      all = std::min(all, FilterOnThreads(input, output, settings, many));
      copyOne = std::min(copyOne, CopyOnThreads(input, output, 1));
      copyAll = std::min(copyAll, CopyOnThreads(input, output, many));
    }
    std::printf("%-22s %7d %7.1f ms %7.1f ms %8.2f %10.2f %7.1f ms %7.1f ms %8.2f\n",
                depth == 8 ? "4000x3000 8-bit size4" : "4000x3000 16-bit size4", int(many),
                one * 1e3, all * 1e3, one / all, one / all / many, copyOne * 1e3, copyAll * 1e3,
                copyOne / copyAll);
  }
  return 0;
}
