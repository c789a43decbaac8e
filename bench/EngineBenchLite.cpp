// A stand-in for the benchmark where Google Benchmark is not available (the 32-bit build under
// Wine): the same figures, timed with the steady clock, fastest and median of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/BenchFigures.h"
#include "bench/BenchWorkload.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
  double best;
  double median;
};

template <typename Pass>
Timing Time(int runs, Pass pass) {
  std::vector<double> seconds;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    pass();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return Timing{seconds.front(), seconds[seconds.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const char* only = argc > 2 ? argv[2] : "";  // figures whose name contains this text
  uint32_t checksum = 0;
  std::printf("%-30s %10s %10s %10s %8s\n", "figure", "best ms", "median ms", "MP/s", "x plain");
  double plainSeconds[2] = {0, 0};
  for (int32_t depth : {8, 16}) {
    BenchImage image;
    MakeBenchImage(image, 4000, 3000, depth);
    const Timing t = Time(runs, [&] { RunPlainPass(image); });
    checksum += OutputChecksum(image);
    plainSeconds[depth == 16] = t.best;
    std::printf("%-30s %10.2f %10.2f %10.1f %8.2f\n", depth == 16 ? "plain/16bit" : "plain/8bit",
                t.best * 1e3, t.median * 1e3, 12.0 / t.best, 1.0);
  }
  for (const BenchFigure& figure : kBenchFigures) {
    if (std::strstr(figure.name, only) == nullptr) continue;
    BenchImage image;
    MakeBenchImage(image, figure.width, figure.height, figure.depth);
    const Timing t = Time(figure.preview ? runs * 40 : runs, [&] {
      if (figure.preview) {
        RunPreviewPass(image, figure.settings, figure.inputRate);
      } else {
        RunMainPass(image, figure.settings);
      }
    });
    checksum += OutputChecksum(image);
    const double pixels = double(figure.width) * figure.height;
    // Ratios to the plain pass over the same number of pixels and depth.
    const double plainPerPixel = plainSeconds[figure.depth == 16] / 12e6;
    std::printf("%-30s %10.3f %10.3f %10.1f %8.2f\n", figure.name, t.best * 1e3, t.median * 1e3,
                pixels / t.best / 1e6, t.best / (plainPerPixel * pixels));
  }
  std::printf("checksum %08x\n", unsigned(checksum));
  return 0;
}
