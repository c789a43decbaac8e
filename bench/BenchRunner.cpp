/*
 * Builds a list of timed closures for each test image, runs them in interleaved rounds and prints
 * one table per image. The closures hold references to the image and its copy buffer, so each list
 * is used up inside the scope that owns both. The engine's passes stand last in the list, which
 * leaves their result in the output for the checksum. BenchArguments settles the round count and
 * the name filter before RunBenchmark starts.
 */
#include "bench/BenchRunner.h"

#include "cli/CommandLine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/EngineInternal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both sides must stay at or below 32767, because MakeBenchImage narrows them to int16_t for the
// record's filterRect.
struct Shape {
  int32_t width;
  int32_t height;
};

// Three row widths with the same number of pixels.
constexpr Shape kShapes[] = {{1000, 12000}, {4000, 3000}, {16000, 750}};

double Seconds(const std::function<void()>& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times the figures round by round; returns the fastest time of each.
std::vector<double> Interleave(const std::vector<TimedFigure>& figures, int rounds) {
  // The start value is above any real duration, so the first round replaces it. With no rounds it
  // would reach the table, hence the lower limit of 1 in BenchArguments.
  std::vector<double> best(figures.size(), 1e30);
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < figures.size(); ++i) best[i] = std::min(best[i], Seconds(figures[i].run));
  }
  return best;
}

void Report(const char* title, double pixels, const std::vector<TimedFigure>& figures,
            const std::vector<double>& best) {
  std::printf("\n%s\n%-28s %9s %8s", title, "figure", "ms", "MP/s");
  for (size_t i = 0; i < figures.size(); ++i) {
    if (figures[i].reference) std::printf(" %10s", ("x " + figures[i].name).c_str());
  }
  std::printf("\n");
  for (size_t i = 0; i < figures.size(); ++i) {
    std::printf("%-28s %9.2f %8.1f", figures[i].name.c_str(), best[i] * 1e3,
                pixels / best[i] / 1e6);
    for (size_t j = 0; j < figures.size(); ++j) {
      if (figures[j].reference) std::printf(" %10.2f", best[i] / best[j]);
    }
    std::printf("\n");
  }
}

// An empty text selects everything. The callers pass the image's name, such as 4000x3000/8bit, so
// 16bit picks three images and size10 picks none.
bool Wanted(const std::string& name, const char* only) {
  return only[0] == 0 || name.find(only) != std::string::npos;
}

}  // namespace

int RunBenchmark(int rounds, const char* only, const ExtraReferences& extra) {
  std::printf("row loops: %s; %d rounds, fastest of each\n", SelectKernels().name, rounds);
  uint32_t checksum = 0;
  for (int32_t depth : {8, 16}) {
    for (const Shape& shape : kShapes) {
      const std::string prefix = std::to_string(shape.width) + "x" +
                                 std::to_string(shape.height) + "/" + std::to_string(depth) +
                                 "bit";
      if (!Wanted(prefix, only)) continue;
      auto image = std::make_unique<BenchImage>();
      MakeBenchImage(*image, shape.width, shape.height, depth);
      BenchImage& im = *image;
      std::vector<uint8_t> copy(im.output.size());
      std::vector<TimedFigure> figures;
      // The copy reads the output and never writes it, so it cannot disturb the result that the
      // checksum is taken from.
      figures.push_back({"memcpy", [&] { std::memcpy(copy.data(), im.output.data(), copy.size()); }, true});
      figures.push_back({"plain", [&] { RunPlainPass(im); }, true});
      if (extra) extra(im, figures);
      for (int32_t size = 1; size <= 10; ++size) {
        const FilterSettings settings{{size, 50, 30, 50}};
        // The settings are captured by value because they end with this turn of the loop, while
        // the image lives until the report is printed.
        figures.push_back(
            {"size" + std::to_string(size), [&im, settings] { RunMainPass(im, settings); }, false});
      }
      const std::vector<double> best = Interleave(figures, rounds);
      // The checksums of the engine's figures (the last ones run).
      checksum = checksum * 31u + OutputChecksum(im);
      Report(prefix.c_str(), double(shape.width) * shape.height, figures, best);
    }
  }
  if (Wanted("preview", only)) {
    BenchImage image;
    MakeBenchImage(image, 330, 220, 8);
    const FilterSettings settings{{10, 50, 30, 50}};
    std::vector<TimedFigure> figures;
    std::vector<uint8_t> copy(image.output.size());
    figures.push_back({"memcpy", [&] { std::memcpy(copy.data(), image.output.data(), copy.size()); }, true});
    figures.push_back({"plain", [&] { RunPlainPass(image); }, true});
    figures.push_back({"preview/size10", [&] { RunPreviewPass(image, settings, 65536); }, false});
    figures.push_back(
        {"preview/size10/rate4", [&] { RunPreviewPass(image, settings, 4 * 65536); }, false});
    // Forty passes over 72600 pixels come to 2.9 million pixels, still fewer than one pass over a
    // large image. At the limit of 1000000 rounds the product still fits an int.
    const std::vector<double> best = Interleave(figures, rounds * 40);
    checksum = checksum * 31u + OutputChecksum(image);
    Report("330x220/8bit preview", 330.0 * 220, figures, best);
  }
  // Skipped images add nothing to the sum, so two checksums compare only when both runs used the
  // same ONLY.
  std::printf("\nchecksum %08x\n", unsigned(checksum));
  return 0;
}

// An absent argument leaves *rounds or *only as it was, so the caller sets the defaults
// beforehand. PositionalOnly has left optind at the first positional argument, which is read as
// ROUNDS.
int BenchArguments(int argc, char** argv, const char* tool, int* rounds, const char** only) {
  const std::string usage = std::string("usage: ") + tool +
                            " [ROUNDS] [ONLY]\n"
                            "  ROUNDS rounds of every figure (5); ONLY: the figures whose image "
                            "name contains this text\n";
  if (const int status = PositionalOnly(argc, argv, tool, usage.c_str()); status >= 0)
    return status;
  if (optind < argc) {
    int64_t value = 0;
    std::string error;
    if (!ParseNumber("ROUNDS", argv[optind], 1, 1000000, &value, &error)) {
      std::fprintf(stderr, "%s: %s\n%s", tool, error.c_str(), usage.c_str());
      return 2;
    }
    *rounds = int(value);
  }
  if (optind + 1 < argc) *only = argv[optind + 1];
  return -1;
}
