// The engine's figures in one interleaved run, timed with the steady clock: the native build
// and the 32-bit build under Wine print the same table.
#include <algorithm>
#include <cstdlib>

#include "bench/BenchRunner.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const char* only = argc > 2 ? argv[2] : "";  // figures whose image name contains this text
  return RunBenchmark(rounds, only, nullptr);
}
