// The engine's figures in one interleaved run, timed with the steady clock: the native build
// and the 32-bit build under Wine print the same table.
#include <algorithm>
#include <cstdlib>

#include "bench/BenchRunner.h"

int main(int argc, char** argv) {
  int rounds = 5;
  const char* only = "";  // figures whose image name contains this text
  if (const int status = BenchArguments(argc, argv, "engine_bench_lite", &rounds, &only);
      status >= 0)
    return status;
  return RunBenchmark(rounds, only, nullptr);
}
