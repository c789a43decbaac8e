// The filter core: one row of source cells into one row of filtered cells, with running state
// (the vertically smoothed luma line and the 21-row colour column sums) carried from row to row.
#include <cstddef>

#include "engine/EngineInternal.h"

namespace {

constexpr int32_t kBoxCells = 441;  // 21 x 21

// Vertical kernel mean of the luma of the cell at centre, rows step cells apart.
inline int32_t VerticalMean(const SmoothingKernel& kernel, const PixelCell* centre,
                            ptrdiff_t step) {
  int32_t sum = centre->Y << 16;
  const PixelCell* up = centre;
  const PixelCell* down = centre;
  for (uint32_t d = 1; d <= kernel.radius; ++d) {
    up -= step;
    down += step;
    sum += kernel.weight[d] * (up->Y + down->Y);
  }
  return DivideByKernelTotal(kernel, sum + int32_t(kernel.half));
}

// Horizontal kernel mean over the luma line around centre.
inline int32_t HorizontalMean(const SmoothingKernel& kernel, const int32_t* centre) {
  int32_t sum = centre[0] << 16;
  for (uint32_t d = 1; d <= kernel.radius; ++d) {
    sum += kernel.weight[d] * (centre[-ptrdiff_t(d)] + centre[d]);
  }
  return DivideByKernelTotal(kernel, sum + int32_t(kernel.half));
}

// Builds the running state of input row r (row points at its column 0) from scratch.
void BuildRowState(FilterEngine& engine, const PixelCell* row, int32_t inWidth) {
  const ptrdiff_t step = engine.verticalStep;
  for (int32_t c = 0; c < inWidth; ++c) {
    engine.lumaLine[c] = VerticalMean(engine.kernel, row + c, step);
    int32_t sumDr = 0;
    int32_t sumDb = 0;
    for (int32_t i = -10; i <= 10; ++i) {
      const PixelCell& cell = row[c + ptrdiff_t(i) * inWidth];
      sumDr += cell.Dr;
      sumDb += cell.Db;
    }
    engine.columnSumsDr[c] = sumDr;
    engine.columnSumsDb[c] = sumDb;
  }
}

}  // namespace

// The row runs in four passes over the columns. Each pass reads only state that the passes
// before it have left unchanged, so the result equals the pixel-by-pixel order of the definition:
// every smoothed luma and window sum of row r is taken before any state moves to row r + 1.
void FilterRow(FilterEngine& engine, const PixelCell* src, int32_t inWidth, PixelCell* dst,
               int32_t outWidth) {
  const SmoothingKernel& kernel = engine.kernel;
  const PixelCell* row = src - 10;  // input column 0 of row r
  const ptrdiff_t step = engine.verticalStep;
  int32_t* lumaLine = engine.lumaLine;
  int32_t* sumsDr = engine.columnSumsDr;
  int32_t* sumsDb = engine.columnSumsDb;
  if (!engine.rowStateReady) {
    BuildRowState(engine, row, inWidth);
    engine.rowStateReady = true;
  }

  // Smoothed luma, parked in the output cells until the next pass reads it.
  for (int32_t x = 0; x < outWidth; ++x) dst[x].Y = HorizontalMean(kernel, lumaLine + x + 10);

  // Luma correction and colour pull, with the 21-column windows sliding along the row.
  const int32_t* lumaWeight = engine.lumaWeight + 1024;
  const int32_t* chromaShift = engine.chromaShift + 1024;
  int32_t windowDr = 0;
  int32_t windowDb = 0;
  for (int32_t c = 0; c < 21; ++c) {
    windowDr += sumsDr[c];
    windowDb += sumsDb[c];
  }
  for (int32_t x = 0; x < outWidth; ++x) {
    const PixelCell& cell = src[x];
    const int32_t change = dst[x].Y - cell.Y;
    dst[x].Y = cell.Y + ((change * lumaWeight[change] * engine.toneWeight[cell.Y]) >> 16);
    dst[x].Dr = cell.Dr + chromaShift[windowDr / kBoxCells - cell.Dr];
    dst[x].Db = cell.Db + chromaShift[windowDb / kBoxCells - cell.Db];
    windowDr += sumsDr[x + 21] - sumsDr[x];
    windowDb += sumsDb[x + 21] - sumsDb[x];
  }

  // Column sums move down one row: add row r + 11, drop row r - 10.
  const PixelCell* enter = row + ptrdiff_t(11) * inWidth;
  const PixelCell* leave = row - ptrdiff_t(10) * inWidth;
  for (int32_t c = 0; c < inWidth; ++c) {
    sumsDr[c] += enter[c].Dr - leave[c].Dr;
    sumsDb[c] += enter[c].Db - leave[c].Db;
  }

  // The luma line moves to row r + 1 in every column that a row reads.
  const int32_t radius = int32_t(kernel.radius);
  const PixelCell* next = row + step;
  for (int32_t c = 10 - radius; c < outWidth + 10 + radius; ++c) {
    lumaLine[c] = VerticalMean(kernel, next + c, step);
  }
}
