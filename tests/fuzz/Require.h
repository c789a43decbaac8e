// The fuzz targets' check: a failed one aborts, which the fuzzer keeps as a crash with its input,
// and names the file and line of the check.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void RequireAt(bool condition, const char* file, int line) {
  if (condition) return;
  std::fprintf(stderr, "%s:%d: the check failed\n", file, line);
  std::abort();
}
#define Require(condition) RequireAt(condition, __FILE__, __LINE__)
