// band_bench [RUNS] [THREADS]: the batch tool's filter stage alone, a 4000 x 3000 image cut into
// one band per thread (as hushgrain cuts it), on 1 thread and on THREADS (default: every core);
// fastest of RUNS runs (default 7) each, and the speed-up of the many threads over the one.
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

double FilterOnThreads(const PaddedImage& input, const PackedImage& output,
                       const FilterSettings& settings, int32_t threads) {
  const int32_t height = input.shape.height;
  const int32_t rows = std::max(32, (height + threads - 1) / threads);
  std::atomic<int64_t> done{0};
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int32_t first = 0; first < height; first += rows) {
    workers.emplace_back([&, first] {
      FilterBand(input, output, settings, first, std::min(height, first + rows), &done);
    });
  }
  for (std::thread& worker : workers) worker.join();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const int32_t many =
      argc > 2 ? std::max(1, std::atoi(argv[2])) : int32_t(std::thread::hardware_concurrency());
  const FilterSettings settings = {{4, 50, 30, 50}};
  std::printf("%-22s %8s %12s %12s %9s %11s\n", "figure", "threads", "1 thread ms", "N threads ms",
              "speed-up", "per thread");
  for (const int32_t depth : {8, 16}) {
    const PaddedImage input = MakeInput(depth);
    PackedImage output;
    std::string error;
    if (!AllocatePacked(input.shape, &output, &error)) return 1;
    double one = 1e9, all = 1e9;
    // Interleaved, so that a busy moment of the machine touches both.
    for (int i = 0; i < runs; ++i) {
      one = std::min(one, FilterOnThreads(input, output, settings, 1));
      all = std::min(all, FilterOnThreads(input, output, settings, many));
    }
    std::printf("%-22s %8d %12.1f %12.1f %9.2f %11.2f\n",
                depth == 8 ? "4000x3000 8-bit size4" : "4000x3000 16-bit size4", int(many),
                one * 1e3, all * 1e3, one / all, one / all / many);
  }
  return 0;
}
