// One interleaved run: every figure of an image is timed once per round, round after round, and
// the fastest time of each is kept, so that the load of a shared machine falls on all figures
// alike. Each figure is reported as a ratio to the references of the same image: a memcpy of
// its pixels, the plain pass and, where the program adds them, library filters.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bench/BenchWorkload.h"

struct TimedFigure {
  std::string name;
  std::function<void()> run;
  bool reference;  // reported as a column that the other figures are divided by
};

// Adds a program's own reference figures for an image (library filters over its pixels).
using ExtraReferences = std::function<void(BenchImage&, std::vector<TimedFigure>&)>;

// Runs the figures whose name contains only: the main run at Size 1..10 for 8 and 16 bits at
// widths 1000, 4000 and 16000 (12 million pixels each), and the preview. Prints a table and
// the checksum of every output.
int RunBenchmark(int rounds, const char* only, const ExtraReferences& extra);

// The engine benchmarks' command line, `TOOL [ROUNDS] [ONLY]`: --help and --version answered,
// ROUNDS a whole number of 1 or more. Returns -1 when the run goes on, else the exit status.
int BenchArguments(int argc, char** argv, const char* tool, int* rounds, const char** only);
