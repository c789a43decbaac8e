// The engine's internal operations: the pixel rules, the kernel, and the row loops of each
// instruction set. Used by the engine's units and its tests; callers outside the engine use
// FilterEngine.h.
#pragma once

#include <cstdint>

#include "engine/FilterEngine.h"

// One pixel's conversions, shared by the row loops, the tests and the benchmark.
inline PixelCell ImportPixel8(int32_t red, int32_t green, int32_t blue) {
  return PixelCell{red + 2 * green + blue, red - green + 255, blue - green + 255};
}

inline PixelCell ImportPixel16(int32_t red, int32_t green, int32_t blue) {
  return PixelCell{(red + 2 * green + blue) >> 7, (red - green + 32768) >> 7,
                   (blue - green + 32768) >> 7};
}

// 0 or less gives 0, high or more gives high.
inline int32_t ClampSample(int32_t value, int32_t high) {
  return value <= 0 ? 0 : (value >= high ? high : value);
}

inline void ExportPixel8(const PixelCell& cell, int32_t rgb[3]) {
  const int32_t r = cell.Dr - 255;
  const int32_t b = cell.Db - 255;
  const int32_t green = (cell.Y - r - b + 2) / 4;  // truncates toward zero
  rgb[0] = ClampSample(r + green, 255);
  rgb[1] = ClampSample(green, 255);
  rgb[2] = ClampSample(b + green, 255);
}

inline void ExportPixel16(const PixelCell& cell, int32_t rgb[3]) {
  const int32_t r = 128 * cell.Dr - 32768;
  const int32_t b = 128 * cell.Db - 32768;
  const int32_t green = (128 * cell.Y - r - b + 2) / 4;
  rgb[0] = ClampSample(r + green, 32768);
  rgb[1] = ClampSample(green, 32768);
  rgb[2] = ClampSample(b + green, 32768);
}

// Forgets the rows of the strips before: the next strip starts the ring and the column sums
// afresh. Preparation calls it.
void ResetRowState(FilterEngine& engine);

// Builds the kernel for radius 1..10.
void BuildSmoothingKernel(SmoothingKernel& kernel, uint32_t radius);

// Weighted mean of centre and the pairs minus[d - 1], plus[d - 1] for d = 1..radius, rounded
// half up; through the product tables and an unsigned division, as the kernel defines it.
int32_t KernelMean(const SmoothingKernel& kernel, int32_t centre, const int32_t* minus,
                   const int32_t* plus);

// The same division, exact and fast: (sum + half) / total for every sum of the two passes, as a
// multiply and shift in integers.
inline int32_t DivideByKernelTotal(const SmoothingKernel& kernel, int32_t sumWithHalf) {
  return int32_t((uint64_t(uint32_t(sumWithHalf)) * kernel.multiplier) >> kernel.shift);
}

// The inputs of one filtered row: the source planes of input row r and the lines computed for
// it. Planes and the luma line are indexed by input column, the windows by output column.
struct FilterRowInput {
  const int16_t* luma;  // V(r, c)
  const int16_t* y;
  const int16_t* dr;
  const int16_t* db;
  const int32_t* windowDr;  // box sums of Dr and Db over the 21 x 21 cells around (r, x + 10)
  const int32_t* windowDb;
  // Host rows that the next output row reads and writes, or null: the vector loops take bytes
  // x * pixelBytes on of both into the cache as they reach output column x, so that the memory
  // traffic of the row conversions overlaps the filter's work.
  const uint8_t* nextInput = nullptr;
  const uint8_t* nextOutput = nullptr;
  int32_t pixelBytes = 0;
};

// The row loops of one instruction set. Counts are in pixels or columns; first..last ranges
// are half-open.
struct EngineKernels {
  const char* name;  // "plain", "sse2", "avx2" or "avx512"
  // Host pixels (planes samples apart, red, green, blue first) into the three planes.
  void (*importRow8)(const uint8_t* src, int32_t planes, int32_t count, int16_t* y, int16_t* dr,
                     int16_t* db);
  void (*importRow16)(const uint16_t* src, int32_t planes, int32_t count, int16_t* y, int16_t* dr,
                      int16_t* db);
  // The three planes into samples 0..2 of host pixels; other samples are left as they are.
  void (*exportRow8)(const int16_t* y, const int16_t* dr, const int16_t* db, int32_t count,
                     int32_t planes, uint8_t* dst);
  void (*exportRow16)(const int16_t* y, const int16_t* dr, const int16_t* db, int32_t count,
                      int32_t planes, uint16_t* dst);
  // windows[x] = sums[x] + ... + sums[x + 20] for x < count, then every one of the
  // count + 21 column sums moves one row down: sums[c] += enter[c] - leave[c]. The vector loops
  // keep partial sums in scratch, 2 (count + 21) samples.
  void (*boxWindows)(int16_t* sums, const int16_t* enter, const int16_t* leave, int32_t count,
                     int16_t* scratch, int32_t* windows);
  // line[c] = the vertical kernel mean over rows[0..2R] (centre rows[R]) for first <= c < last.
  void (*verticalMeans)(const SmoothingKernel& kernel, const int16_t* const* rows, int32_t first,
                        int32_t last, int16_t* line);
  // The filtered luma and colour differences of output columns 0..count - 1.
  void (*filterPixels)(const FilterEngine& engine, const FilterRowInput& in, int32_t count,
                       int16_t* y, int16_t* dr, int16_t* db);
};

// The plain scalar loops, the portable fallback; the vector loops finish their rows with them.
extern const EngineKernels kPlainKernels;
void PlainImportRow8(const uint8_t* src, int32_t planes, int32_t count, int16_t* y, int16_t* dr,
                     int16_t* db);
void PlainImportRow16(const uint16_t* src, int32_t planes, int32_t count, int16_t* y, int16_t* dr,
                      int16_t* db);
void PlainExportRow8(const int16_t* y, const int16_t* dr, const int16_t* db, int32_t count,
                     int32_t planes, uint8_t* dst);
void PlainExportRow16(const int16_t* y, const int16_t* dr, const int16_t* db, int32_t count,
                      int32_t planes, uint16_t* dst);
void PlainBoxWindows(int16_t* sums, const int16_t* enter, const int16_t* leave, int32_t count,
                     int16_t* scratch, int32_t* windows);
void PlainVerticalMeans(const SmoothingKernel& kernel, const int16_t* const* rows, int32_t first,
                        int32_t last, int16_t* line);
// Output columns first..count - 1 only.
void PlainFilterPixels(const FilterEngine& engine, const FilterRowInput& in, int32_t first,
                       int32_t count, int16_t* y, int16_t* dr, int16_t* db);

// The vector loops, where the build has them (null otherwise).
const EngineKernels* Sse2Kernels();
const EngineKernels* Avx2Kernels();
const EngineKernels* Avx512Kernels();

// The loops to use: the widest that the processor and the system support, or the one named by
// the environment variable HUSHGRAIN_SIMD ("plain", "sse2", "avx2", "avx512") when it is supported.
const EngineKernels& SelectKernels();
