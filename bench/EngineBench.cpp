// Google Benchmark: the main run in strips of 32 rows, the preview recomputation and the plain
// pass, each also as a ratio to the plain pass over the same number of pixels of its depth.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "bench/BenchFigures.h"
#include "bench/BenchWorkload.h"

namespace {

using Clock = std::chrono::steady_clock;

// One image per size and depth, made once.
BenchImage& Image(int32_t width, int32_t height, int32_t depth) {
  static std::map<std::pair<int64_t, int32_t>, std::unique_ptr<BenchImage>> images;
  auto& slot = images[{int64_t(width) * 100000 + height, depth}];
  if (!slot) {
    slot = std::make_unique<BenchImage>();
    MakeBenchImage(*slot, width, height, depth);
  }
  return *slot;
}

// Seconds of the fastest of several plain passes over the image.
double PlainSeconds(BenchImage& image) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    RunPlainPass(image);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void Measure(benchmark::State& state, const BenchFigure& figure, bool plain) {
  BenchImage& image = Image(figure.width, figure.height, figure.depth);
  // The plain pass over the 4000 x 3000 image of the same depth, scaled to this many pixels.
  const double plainSeconds =
      PlainSeconds(Image(4000, 3000, figure.depth)) * (double(figure.width) * figure.height / 12e6);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (plain) {
      RunPlainPass(image);
    } else if (figure.preview) {
      RunPreviewPass(image, figure.settings, figure.inputRate);
    } else {
      RunMainPass(image, figure.settings);
    }
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(OutputChecksum(image));
  }
  const double pixels = double(figure.width) * figure.height;
  const double perPass = seconds / double(state.iterations());
  state.counters["MP/s"] = pixels / perPass / 1e6;
  state.counters["ms"] = perPass * 1e3;
  state.counters["x_plain"] = perPass / plainSeconds;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int32_t depth : {8, 16}) {
    static BenchFigure plain[2] = {{"plain/8bit", 4000, 3000, 8, false, {{1, 0, 0, 0}}, 65536},
                                   {"plain/16bit", 4000, 3000, 16, false, {{1, 0, 0, 0}}, 65536}};
    const BenchFigure& figure = plain[depth == 16];
    benchmark::RegisterBenchmark(figure.name,
                                 [&figure](benchmark::State& s) { Measure(s, figure, true); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (const BenchFigure& figure : kBenchFigures) {
    benchmark::RegisterBenchmark(figure.name,
                                 [&figure](benchmark::State& s) { Measure(s, figure, false); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
