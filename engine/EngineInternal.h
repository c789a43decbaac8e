// The engine's internal operations: conversions, the kernel, the filter core and the strip rows.
// Used by the engine's units and its tests; callers outside the engine use FilterEngine.h.
#pragma once

#include <cstdint>

#include "engine/FilterEngine.h"

// A strip's input cells cover outRect grown by the margins (GrowInputRect), in rows of width
// cells. The host delivered inData for inRect: that whole rectangle, or from a host that does
// not pad, only its part inside the image. Cells outside the delivered pixels take the nearest
// delivered one, which is what a padding host delivers there: the engine alone handles the
// image's borders, whatever the host does. The delivered rectangle lies within the grown one and
// is not empty (the render driver refuses any other delivery).
struct StripInput {
  int32_t width, rows;                    // cells: the grown rectangle
  int32_t top, left;                      // the delivered pixels' place among them
  int32_t deliveredRows, deliveredWidth;  // and their extent
};
StripInput StripInputOf(const FilterRecord& record);

// The host's pixels into InputCells, and OutputCells into the host rows of outRect.
void ImportStrip8(FilterEngine& engine, const FilterRecord& record);
void ImportStrip16(FilterEngine& engine, const FilterRecord& record);
void ExportStrip8(const FilterEngine& engine, const FilterRecord& record);
void ExportStrip16(const FilterEngine& engine, const FilterRecord& record);

// The same for input columns first..last - 1 of every input row, and output columns
// first..last - 1 of every output row; deep selects the 16-bit rules.
void ImportStripColumns(FilterEngine& engine, const FilterRecord& record, bool deep, int32_t first,
                        int32_t last);
void ExportStripColumns(const FilterEngine& engine, const FilterRecord& record, bool deep,
                        int32_t first, int32_t last);

// Output columns per tile of the filter core: the rows that a tile reads stay in the cache.
constexpr int32_t kTileColumns = 256;

// One pixel's conversions, shared by the strip loops, the tests and the benchmark.
inline PixelCell ImportPixel8(int32_t red, int32_t green, int32_t blue) {
  PixelCell cell;
  cell.Y = red + 2 * green + blue;
  cell.Dr = red - green + 255;
  cell.reserved = 0;
  cell.Db = blue - green + 255;
  return cell;
}

inline PixelCell ImportPixel16(int32_t red, int32_t green, int32_t blue) {
  PixelCell cell;
  cell.Y = (red + 2 * green + blue) >> 7;
  cell.Dr = (red - green + 32768) >> 7;
  cell.reserved = 0;
  cell.Db = (blue - green + 32768) >> 7;
  return cell;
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

// Builds the kernel for radius 1..10.
void BuildSmoothingKernel(SmoothingKernel& kernel, uint32_t radius);

// Weighted mean of centre and the pairs minus[d - 1], plus[d - 1] for d = 1..radius, rounded
// half up; through the product tables and an unsigned division, as the kernel defines it.
int32_t KernelMean(const SmoothingKernel& kernel, int32_t centre, const int32_t* minus,
                   const int32_t* plus);

// The same division, exact and fast: (sum + half) / total for 0 <= sum + half < 2^31.
inline int32_t DivideByKernelTotal(const SmoothingKernel& kernel, int32_t sumWithHalf) {
  // The true quotient plus 0.5 / total sits at least 0.5 / total (about 7e-7) away from the
  // next integer; the double product errs by under 1e-12, so truncation gives the exact floor.
  return int32_t((double(sumWithHalf) + 0.5) * kernel.reciprocal);
}

// Filters the output row over input row r: src is input cell (r, 10), inWidth the input row
// width in cells, dst the first cell of the output row. Advances the running state to row r + 1.
void FilterRow(FilterEngine& engine, const PixelCell* src, int32_t inWidth, PixelCell* dst,
               int32_t outWidth);

// The same as FilterRow for rows 0..rows - 1 of a strip (src is input cell (10, 10)) in output
// columns first..last - 1 only, reading input columns first..last + 20. The state of the columns
// right of the tile, which the next tile needs unchanged, is put back afterwards. After the
// strip's last tile the caller sets rowStateReady.
void FilterTileRows(FilterEngine& engine, const PixelCell* src, int32_t inWidth, PixelCell* dst,
                    int32_t outWidth, int32_t rows, int32_t first, int32_t last);

// FilterRow for every output row of the strip, from InputCells into OutputCells.
void FilterStripRows(FilterEngine& engine, const FilterRecord& record);
