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
constexpr int32_t kTile = kTileColumns;
constexpr int32_t kGroup = 4;      // rows whose luma lines are computed together
constexpr int32_t kRowBlock = 64;  // outputs smoothed along the row at a time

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

#if HUSHGRAIN_SSE2
// The kernel in SSE2 form. Each weight is split into two 16-bit halves, so that one
// multiply-add of a pair sum doubled into both halves of its lane gives the full product.
struct VectorKernel {
  __m128i weight[11];
  __m128i half;
  __m128d reciprocal;
  __m128d point5;
};

template <int R>
inline VectorKernel MakeVectorKernel(const SmoothingKernel& kernel) {
  VectorKernel v;
  v.weight[0] = _mm_setzero_si128();
  for (int d = 1; d <= R; ++d) {
    const int32_t low = kernel.weight[d] / 2;
    const int32_t high = kernel.weight[d] - low;
    v.weight[d] = _mm_set1_epi32(int32_t((uint32_t(high) << 16) | uint32_t(low)));
  }
  v.half = _mm_set1_epi32(int32_t(kernel.half));
  v.reciprocal = _mm_set1_pd(kernel.reciprocal);
  v.point5 = _mm_set1_pd(0.5);
  return v;
}

// The exact division of DivideByKernelTotal in four lanes, two at a time in double precision.
inline __m128i DivideLanes(const VectorKernel& v, __m128i sum) {
  sum = _mm_add_epi32(sum, v.half);
  const __m128d low = _mm_mul_pd(_mm_add_pd(_mm_cvtepi32_pd(sum), v.point5), v.reciprocal);
  const __m128d high = _mm_mul_pd(
      _mm_add_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2))), v.point5),
      v.reciprocal);
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
}

// The luma words of four consecutive cells.
inline __m128i LoadLuma4(const PixelCell* cells) {
  const __m128i* p = reinterpret_cast<const __m128i*>(cells);
  const __m128i c0 = _mm_loadu_si128(p);
  const __m128i c1 = _mm_loadu_si128(p + 1);
  const __m128i c2 = _mm_loadu_si128(p + 2);
  const __m128i c3 = _mm_loadu_si128(p + 3);
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(c0, c1), _mm_unpacklo_epi32(c2, c3));
}
#endif

// Smoothed luma S of count outputs into smoothed[]; centre points at the line entry under the
// first of them.
template <int R>
void SmoothRow(const SmoothingKernel& kernel, const int32_t* centre, int32_t count,
               int32_t* smoothed) {
  int32_t x = 0;
#if HUSHGRAIN_SSE2
  const VectorKernel v = MakeVectorKernel<R>(kernel);
  // The line entries that the vector loop reads (centre - R .. centre + count + R - 1), each
  // placed in both 16-bit halves of its word once. A sum of two such words (entries 0..1024)
  // is the pair sum in both halves, ready for the multiply-add.
  alignas(16) int32_t doubled[kRowBlock + 2 * R];
  const int32_t span = count + 2 * R;
  int32_t j = 0;
  for (; j + 4 <= span; j += 4) {
    const __m128i entries = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre - R + j));
    _mm_store_si128(reinterpret_cast<__m128i*>(doubled + j),
                    _mm_or_si128(entries, _mm_slli_epi32(entries, 16)));
  }
  for (; j < span; ++j) doubled[j] = centre[j - R] | (centre[j - R] << 16);
  for (; x + 4 <= count; x += 4) {
    const int32_t* c = doubled + R + x;
    // The high half shifts out: the centre entry times 65536.
    __m128i sum = _mm_slli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)), 16);
    for (int d = 1; d <= R; ++d) {
      const __m128i pair = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c - d)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + d)));
      sum = _mm_add_epi32(sum, _mm_madd_epi16(pair, v.weight[d]));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(smoothed + x), DivideLanes(v, sum));
  }
#endif
  for (; x < count; ++x) smoothed[x] = HorizontalMean<R>(kernel, centre + x);
}

// Vertical means of G consecutive rows: lines[g][i] = V of the row g rows below next's row, in
// column first + i, for columns first..last - 1 (next points at column 0 of its row). Each input
// row's luma is gathered once for all G rows.
template <int R, int G>
void VerticalMeans(const SmoothingKernel& kernel, const PixelCell* next, ptrdiff_t step,
                   int32_t first, int32_t last, int32_t* const* lines) {
  int32_t c = first;
#if HUSHGRAIN_SSE2
  const VectorKernel v = MakeVectorKernel<R>(kernel);
  for (; c + 4 <= last; c += 4) {
    // Rows -R .. G - 1 + R around next's row, each luma in both 16-bit halves of its lane, so
    // that the sum of two lanes (luma 0..1024) is the pair sum in both halves.
    __m128i luma[2 * R + G];
    const PixelCell* top = next + c - R * step;
    for (int k = 0; k < 2 * R + G; ++k) {
      const __m128i values = LoadLuma4(top + k * step);
      luma[k] = _mm_or_si128(values, _mm_slli_epi32(values, 16));
    }
    for (int g = 0; g < G; ++g) {
      __m128i sum = _mm_slli_epi32(luma[R + g], 16);  // the high half shifts out
      for (int d = 1; d <= R; ++d) {
        const __m128i pair = _mm_add_epi32(luma[R + g - d], luma[R + g + d]);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(pair, v.weight[d]));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lines[g] + (c - first)), DivideLanes(v, sum));
    }
  }
#endif
  for (; c < last; ++c) {
    for (int g = 0; g < G; ++g) {
      lines[g][c - first] = VerticalMean<R>(kernel, next + c + g * step, step);
    }
  }
}

// Builds the running state of input row r (row points at its column 0) from scratch: the luma
// line in columns lumaFirst..lumaLast - 1 and the column sums in first..last - 1.
template <int R>
void BuildRowState(FilterEngine& engine, const PixelCell* row, int32_t inWidth, int32_t lumaFirst,
                   int32_t lumaLast, int32_t first, int32_t last) {
  const ptrdiff_t step = engine.verticalStep;
  for (int32_t c = lumaFirst; c < lumaLast; ++c) {
    engine.lumaLine[c] = VerticalMean<R>(engine.kernel, row + c, step);
  }
  for (int32_t c = first; c < last; ++c) {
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

// Output columns first..last - 1 of the row over input row r (row points at its column 0):
// smoothed luma from the luma line of row r (centre points at its entry under output column
// first), the luma correction and the colour pull; then the column sums first..last + 20 move
// to row r + 1. Every window sum of the row is taken before any column sum moves.
template <int R>
void FilterSpan(FilterEngine& engine, const PixelCell* row, int32_t inWidth, PixelCell* dst,
                int32_t first, int32_t last, const int32_t* centre) {
  const PixelCell* src = row + 10;
  int32_t* sumsDr = engine.columnSumsDr;
  int32_t* sumsDb = engine.columnSumsDb;
  const int32_t* lumaChange = engine.lumaChange + 1024;
  const int32_t* toneWeight = engine.toneWeight;
  const int32_t* chromaShift = engine.chromaShift + 1024;
  uint32_t windowDr = 0;
  uint32_t windowDb = 0;
  for (int32_t c = first; c < first + 21; ++c) {
    windowDr += uint32_t(sumsDr[c]);
    windowDb += uint32_t(sumsDb[c]);
  }
  int32_t smoothed[kRowBlock];
  for (int32_t start = first; start < last; start += kRowBlock) {
    const int32_t count = last - start < kRowBlock ? last - start : kRowBlock;
    SmoothRow<R>(engine.kernel, centre + (start - first), count, smoothed);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t x = start + i;
      const PixelCell& cell = src[x];
      const int32_t change = smoothed[i] - cell.Y;
      PixelCell& out = dst[x];
      out.Y = cell.Y + ((lumaChange[change] * toneWeight[cell.Y]) >> 16);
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
}

// G rows of one tile, the first over input row r: the luma lines of rows r + 1 .. r + G are
// computed together, each row is filtered from the line of its own row, and the luma line of
// the running state ends at row r + G.
template <int R, int G>
void FilterGroup(FilterEngine& engine, const PixelCell* row, int32_t inWidth, PixelCell* dst,
                 int32_t outWidth, int32_t first, int32_t last) {
  const int32_t lumaFirst = first + 10 - R;  // the luma columns these outputs read
  const int32_t lumaLast = last + 10 + R;
  static_assert(kTile + 20 <= int32_t(sizeof engine.groupLines[0] / sizeof(int32_t)) &&
                    G <= int32_t(sizeof engine.groupLines / sizeof engine.groupLines[0]),
                "group lines hold a tile");
  int32_t* linePointers[G];
  for (int g = 0; g < G; ++g) linePointers[g] = engine.groupLines[g];
  VerticalMeans<R, G>(engine.kernel, row + engine.verticalStep, engine.verticalStep, lumaFirst,
                      lumaLast, linePointers);
  for (int g = 0; g < G; ++g) {
    const int32_t* centre = g == 0 ? engine.lumaLine + first + 10 : linePointers[g - 1] + R;
    FilterSpan<R>(engine, row + ptrdiff_t(g) * inWidth, inWidth, dst + ptrdiff_t(g) * outWidth,
                  first, last, centre);
  }
  for (int32_t c = lumaFirst; c < lumaLast; ++c) {
    engine.lumaLine[c] = linePointers[G - 1][c - lumaFirst];
  }
}

// The rows of one tile of output columns first..last - 1. The tile also moves the state of the
// columns right of it, which the next tile still needs at the strip's first row: they are kept
// aside and put back after the tile.
template <int R>
void FilterTile(FilterEngine& engine, const PixelCell* firstRow, int32_t inWidth, PixelCell* output,
                int32_t outWidth, int32_t rows, int32_t first, int32_t last) {
  // The first strip after preparation builds the state of the columns that this tile reads and
  // that no tile before it has moved.
  if (!engine.rowStateReady) {
    BuildRowState<R>(engine, firstRow, inWidth, first + 10 - R, last + 10 + R, first, last + 21);
  }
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
  for (int32_t y = 0; y < rows;) {
    const PixelCell* row = firstRow + ptrdiff_t(y) * inWidth;
    PixelCell* dst = output + ptrdiff_t(y) * outWidth;
    switch (rows - y >= kGroup ? kGroup : rows - y) {
      case 4:
        FilterGroup<R, 4>(engine, row, inWidth, dst, outWidth, first, last);
        y += 4;
        break;
      case 3:
        FilterGroup<R, 3>(engine, row, inWidth, dst, outWidth, first, last);
        y += 3;
        break;
      case 2:
        FilterGroup<R, 2>(engine, row, inWidth, dst, outWidth, first, last);
        y += 2;
        break;
      default:
        FilterGroup<R, 1>(engine, row, inWidth, dst, outWidth, first, last);
        y += 1;
        break;
    }
  }
  if (!lastTile) {
    for (int32_t i = 0; i < 2 * R; ++i) engine.lumaLine[last + 10 - R + i] = keptLuma[i];
    for (int32_t i = 0; i < 21; ++i) {
      engine.columnSumsDr[last + i] = keptDr[i];
      engine.columnSumsDb[last + i] = keptDb[i];
    }
  }
}

using TileFilter = void (*)(FilterEngine&, const PixelCell*, int32_t, PixelCell*, int32_t, int32_t,
                            int32_t, int32_t);

constexpr TileFilter kTileFilters[10] = {
    FilterTile<1>, FilterTile<2>, FilterTile<3>, FilterTile<4>, FilterTile<5>,
    FilterTile<6>, FilterTile<7>, FilterTile<8>, FilterTile<9>, FilterTile<10>,
};

}  // namespace

void FilterTileRows(FilterEngine& engine, const PixelCell* src, int32_t inWidth, PixelCell* dst,
                    int32_t outWidth, int32_t rows, int32_t first, int32_t last) {
  kTileFilters[engine.kernel.radius - 1](engine, src - 10, inWidth, dst, outWidth, rows, first,
                                         last);
}

void FilterRow(FilterEngine& engine, const PixelCell* src, int32_t inWidth, PixelCell* dst,
               int32_t outWidth) {
  for (int32_t first = 0; first < outWidth; first += kTile) {
    const int32_t last = outWidth - first > kTile ? first + kTile : outWidth;
    FilterTileRows(engine, src, inWidth, dst, outWidth, 1, first, last);
  }
  engine.rowStateReady = true;
}
