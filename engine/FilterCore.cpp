// The filter core: one row of source cells into one row of filtered cells, with running state
// (the vertically smoothed luma line and the 21-row colour column sums) carried from row to row.
#include <cstddef>

#include "engine/EngineInternal.h"

#if defined(__SSE2__) && !defined(HUSHGRAIN_PLAIN_LOOPS)
#include <emmintrin.h>
#define HUSHGRAIN_SSE2 1
#endif

namespace {

constexpr uint32_t kBoxCells = 441;  // 21 x 21

// Vertical kernel mean of the luma of the cell at centre, rows step cells apart.
template <int R>
inline int32_t VerticalMean(const SmoothingKernel& kernel, const PixelCell* centre,
                            ptrdiff_t step) {
  int32_t sum = centre->Y << 16;
  for (int d = 1; d <= R; ++d) {
    sum += kernel.weight[d] * (centre[-d * step].Y + centre[d * step].Y);
  }
  return DivideByKernelTotal(kernel, sum + int32_t(kernel.half));
}

// Horizontal kernel mean over the luma line around centre.
template <int R>
inline int32_t HorizontalMean(const SmoothingKernel& kernel, const int32_t* centre) {
  int32_t sum = centre[0] << 16;
  for (int d = 1; d <= R; ++d) sum += kernel.weight[d] * (centre[-d] + centre[d]);
  return DivideByKernelTotal(kernel, sum + int32_t(kernel.half));
}

// Smoothed luma S of output columns 0..outWidth - 1 into smoothed[].
template <int R>
void SmoothRow(const SmoothingKernel& kernel, const int32_t* lumaLine, int32_t outWidth,
               int32_t* smoothed) {
  int32_t x = 0;
#if HUSHGRAIN_SSE2
  // Four columns at a time. Each weight is split into two 16-bit halves, so that one
  // multiply-add of the pair sum, doubled into both halves of its lane, gives the full product.
  __m128i weights[R + 1];
  for (int d = 1; d <= R; ++d) {
    const int32_t low = kernel.weight[d] / 2;
    const int32_t high = kernel.weight[d] - low;
    weights[d] = _mm_set1_epi32(int32_t((uint32_t(high) << 16) | uint32_t(low)));
  }
  const __m128i half = _mm_set1_epi32(int32_t(kernel.half));
  const __m128d reciprocal = _mm_set1_pd(kernel.reciprocal);
  const __m128d point5 = _mm_set1_pd(0.5);
  for (; x + 4 <= outWidth; x += 4) {
    const int32_t* centre = lumaLine + x + 10;
    __m128i sum = _mm_slli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(centre)), 16);
    for (int d = 1; d <= R; ++d) {
      __m128i pair = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(centre - d)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + d)));
      pair = _mm_or_si128(pair, _mm_slli_epi32(pair, 16));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(pair, weights[d]));
    }
    sum = _mm_add_epi32(sum, half);
    // The exact division of DivideByKernelTotal, two lanes at a time.
    const __m128d low = _mm_mul_pd(_mm_add_pd(_mm_cvtepi32_pd(sum), point5), reciprocal);
    const __m128d high = _mm_mul_pd(
        _mm_add_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2))), point5),
        reciprocal);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(smoothed + x),
                     _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high)));
  }
#endif
  for (; x < outWidth; ++x) smoothed[x] = HorizontalMean<R>(kernel, lumaLine + x + 10);
}

// The luma line of row r + 1 (next points at its column 0) in columns first..last - 1.
template <int R>
void AdvanceLumaLine(const SmoothingKernel& kernel, const PixelCell* next, ptrdiff_t step,
                     int32_t first, int32_t last, int32_t* lumaLine) {
  int32_t c = first;
#if HUSHGRAIN_SSE2
  // Four columns at a time: whole cells are added pairwise, then their luma words gathered.
  __m128i weights[R + 1];
  for (int d = 1; d <= R; ++d) {
    const int32_t low = kernel.weight[d] / 2;
    const int32_t high = kernel.weight[d] - low;
    weights[d] = _mm_set1_epi32(int32_t((uint32_t(high) << 16) | uint32_t(low)));
  }
  const __m128i half = _mm_set1_epi32(int32_t(kernel.half));
  const __m128d reciprocal = _mm_set1_pd(kernel.reciprocal);
  const __m128d point5 = _mm_set1_pd(0.5);
  auto load = [](const PixelCell* cell) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(cell));
  };
  auto luma = [](__m128i c0, __m128i c1, __m128i c2, __m128i c3) {
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(c0, c1), _mm_unpacklo_epi32(c2, c3));
  };
  for (; c + 4 <= last; c += 4) {
    const PixelCell* centre = next + c;
    __m128i sum = _mm_slli_epi32(
        luma(load(centre), load(centre + 1), load(centre + 2), load(centre + 3)), 16);
    for (int d = 1; d <= R; ++d) {
      const PixelCell* up = centre - d * step;
      const PixelCell* down = centre + d * step;
      __m128i pair = luma(
          _mm_add_epi32(load(up), load(down)), _mm_add_epi32(load(up + 1), load(down + 1)),
          _mm_add_epi32(load(up + 2), load(down + 2)), _mm_add_epi32(load(up + 3), load(down + 3)));
      pair = _mm_or_si128(pair, _mm_slli_epi32(pair, 16));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(pair, weights[d]));
    }
    sum = _mm_add_epi32(sum, half);
    const __m128d low = _mm_mul_pd(_mm_add_pd(_mm_cvtepi32_pd(sum), point5), reciprocal);
    const __m128d high = _mm_mul_pd(
        _mm_add_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2))), point5),
        reciprocal);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaLine + c),
                     _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high)));
  }
#endif
  for (; c < last; ++c) lumaLine[c] = VerticalMean<R>(kernel, next + c, step);
}

// Builds the running state of input row r (row points at its column 0) from scratch.
template <int R>
void BuildRowState(FilterEngine& engine, const PixelCell* row, int32_t inWidth) {
  const ptrdiff_t step = engine.verticalStep;
  for (int32_t c = 0; c < inWidth; ++c) {
    engine.lumaLine[c] = VerticalMean<R>(engine.kernel, row + c, step);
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

// Filters output columns first..last - 1 of the row over input row r (row points at its
// column 0) and moves the running state of the columns that these outputs read to row r + 1:
// luma columns first + 10 - R .. last + 9 + R and column sums first .. last + 20.
// The row runs in passes over the columns. Each pass reads only state that the passes before
// it have left unchanged, so the result equals the pixel-by-pixel order of the definition:
// every smoothed luma and window sum of row r is taken before any state moves to row r + 1.
template <int R>
void FilterSpan(FilterEngine& engine, const PixelCell* row, int32_t inWidth, PixelCell* dst,
                int32_t first, int32_t last) {
  const SmoothingKernel& kernel = engine.kernel;
  const PixelCell* src = row + 10;
  const ptrdiff_t step = engine.verticalStep;
  int32_t* lumaLine = engine.lumaLine;
  int32_t* sumsDr = engine.columnSumsDr;
  int32_t* sumsDb = engine.columnSumsDb;

  // Luma correction and colour pull, a block of smoothed luma at a time, with the 21-column
  // windows sliding along the row.
  const int32_t* lumaWeight = engine.lumaWeight + 1024;
  const int32_t* toneWeight = engine.toneWeight;
  const int32_t* chromaShift = engine.chromaShift + 1024;
  uint32_t windowDr = 0;
  uint32_t windowDb = 0;
  for (int32_t c = first; c < first + 21; ++c) {
    windowDr += uint32_t(sumsDr[c]);
    windowDb += uint32_t(sumsDb[c]);
  }
  constexpr int32_t kBlock = 64;
  int32_t smoothed[kBlock];
  for (int32_t start = first; start < last; start += kBlock) {
    const int32_t count = last - start < kBlock ? last - start : kBlock;
    SmoothRow<R>(kernel, lumaLine + start, count, smoothed);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t x = start + i;
      const PixelCell& cell = src[x];
      const int32_t change = smoothed[i] - cell.Y;
      PixelCell& out = dst[x];
      out.Y = cell.Y + ((change * lumaWeight[change] * toneWeight[cell.Y]) >> 16);
      out.Dr = cell.Dr + chromaShift[int32_t(windowDr / kBoxCells) - cell.Dr];
      out.Db = cell.Db + chromaShift[int32_t(windowDb / kBoxCells) - cell.Db];
      windowDr += uint32_t(sumsDr[x + 21] - sumsDr[x]);
      windowDb += uint32_t(sumsDb[x + 21] - sumsDb[x]);
    }
  }

  // Column sums move down one row: add row r + 11, drop row r - 10.
  const PixelCell* enter = row + ptrdiff_t(11) * inWidth;
  const PixelCell* leave = row - ptrdiff_t(10) * inWidth;
  for (int32_t c = first; c < last + 21; ++c) {
    sumsDr[c] += enter[c].Dr - leave[c].Dr;
    sumsDb[c] += enter[c].Db - leave[c].Db;
  }

  // The luma line moves to row r + 1 in every column that these outputs read.
  AdvanceLumaLine<R>(kernel, row + step, step, first + 10 - R, last + 10 + R, lumaLine);
}

// The strip's rows in tiles of columns, so that the rows a tile reads stay in the cache from
// one row to the next. A tile also moves the state of the columns right of it, which the next
// tile still needs at the strip's first row: they are kept aside and put back after the tile.
template <int R>
void FilterRows(FilterEngine& engine, const PixelCell* firstRow, int32_t inWidth, PixelCell* output,
                int32_t outWidth, int32_t rows) {
  constexpr int32_t kTile = 256;
  if (!engine.rowStateReady) {
    BuildRowState<R>(engine, firstRow, inWidth);
    engine.rowStateReady = true;
  }
  for (int32_t first = 0; first < outWidth; first += kTile) {
    const int32_t last = outWidth - first > kTile ? first + kTile : outWidth;
    const bool lastTile = last == outWidth;
    int32_t keptLuma[2 * R] = {};
    int32_t keptDr[21] = {};
    int32_t keptDb[21] = {};
    if (!lastTile) {
      for (int32_t i = 0; i < 2 * R; ++i) keptLuma[i] = engine.lumaLine[last + 10 - R + i];
      for (int32_t i = 0; i < 21; ++i) {
        keptDr[i] = engine.columnSumsDr[last + i];
        keptDb[i] = engine.columnSumsDb[last + i];
      }
    }
    for (int32_t y = 0; y < rows; ++y) {
      FilterSpan<R>(engine, firstRow + ptrdiff_t(y) * inWidth, inWidth,
                    output + ptrdiff_t(y) * outWidth, first, last);
    }
    if (!lastTile) {
      for (int32_t i = 0; i < 2 * R; ++i) engine.lumaLine[last + 10 - R + i] = keptLuma[i];
      for (int32_t i = 0; i < 21; ++i) {
        engine.columnSumsDr[last + i] = keptDr[i];
        engine.columnSumsDb[last + i] = keptDb[i];
      }
    }
  }
}

template <int R>
void FilterRowOfRadius(FilterEngine& engine, const PixelCell* src, int32_t inWidth, PixelCell* dst,
                       int32_t outWidth) {
  FilterRows<R>(engine, src - 10, inWidth, dst, outWidth, 1);
}

using RowFilter = void (*)(FilterEngine&, const PixelCell*, int32_t, PixelCell*, int32_t);

constexpr RowFilter kRowFilters[10] = {
    FilterRowOfRadius<1>, FilterRowOfRadius<2>,  FilterRowOfRadius<3>, FilterRowOfRadius<4>,
    FilterRowOfRadius<5>, FilterRowOfRadius<6>,  FilterRowOfRadius<7>, FilterRowOfRadius<8>,
    FilterRowOfRadius<9>, FilterRowOfRadius<10>,
};

using TileFilter = void (*)(FilterEngine&, const PixelCell*, int32_t, PixelCell*, int32_t, int32_t);

constexpr TileFilter kTileFilters[10] = {
    FilterRows<1>, FilterRows<2>, FilterRows<3>, FilterRows<4>, FilterRows<5>,
    FilterRows<6>, FilterRows<7>, FilterRows<8>, FilterRows<9>, FilterRows<10>,
};

}  // namespace

void FilterRow(FilterEngine& engine, const PixelCell* src, int32_t inWidth, PixelCell* dst,
               int32_t outWidth) {
  kRowFilters[engine.kernel.radius - 1](engine, src, inWidth, dst, outWidth);
}

void FilterRowsInTiles(FilterEngine& engine, const PixelCell* src, int32_t inWidth, PixelCell* dst,
                       int32_t outWidth, int32_t rows) {
  kTileFilters[engine.kernel.radius - 1](engine, src - 10, inWidth, dst, outWidth, rows);
}
