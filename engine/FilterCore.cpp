// The filter core in plain scalar loops: the box windows of the colour pull and the advance of
// their column sums, the vertical luma means, and the filtered pixels of one row. The vector
// loops of CoreVector.h compute the same integers and finish their rows with these.
#include "engine/EngineInternal.h"

namespace {

constexpr uint32_t kBoxCells = 441;  // 21 x 21

// R is a template argument so that the pair loop has a fixed length; it must equal kernel.radius,
// since the total that divides the sum covers exactly those pairs.
template <int R>
void VerticalMeans(const SmoothingKernel& kernel, const int16_t* const* rows, int32_t first,
                   int32_t last, int16_t* line) {
  const int32_t half = int32_t(kernel.half);
  for (int32_t c = first; c < last; ++c) {
    // The centre weighs 65536, the first term of kernel.total, hence the shift by 16.
    int32_t sum = int32_t(rows[R][c]) << 16;
    for (int d = 1; d <= R; ++d) sum += kernel.weight[d] * (rows[R - d][c] + rows[R + d][c]);
    line[c] = int16_t(DivideByKernelTotal(kernel, sum + half));
  }
}

template <int R>
void FilterPixels(const FilterEngine& engine, const FilterRowInput& in, int32_t first,
                  int32_t count, int16_t* y, int16_t* dr, int16_t* db) {
  const SmoothingKernel& kernel = engine.kernel;
  const int32_t half = int32_t(kernel.half);
  // Both tables are entered at their middle, so that a negative difference can index them
  // directly, down to -1024.
  const int32_t* lumaChange = engine.lumaChange + 1024;
  const int32_t* toneWeight = engine.toneWeight;
  const int32_t* chromaShift = engine.chromaShift + 1024;
  for (int32_t x = first; x < count; ++x) {
    // Input columns start 10 before the output, so even at x = 0 the widest kernel reads from
    // column 0 on.
    const int32_t c = x + 10;
    const int16_t* centre = in.luma + c;
    int32_t sum = int32_t(centre[0]) << 16;
    for (int d = 1; d <= R; ++d) sum += kernel.weight[d] * (centre[-d] + centre[d]);
    const int32_t smoothed = DivideByKernelTotal(kernel, sum + half);
    const int32_t luma = in.y[c];
    // The shift rounds down, not toward zero: with lumaLimit 100 and a tone weight of 128, a
    // difference of 8 has weight 235 and adds 3, while -8 subtracts 4.
    y[x] = int16_t(luma + ((lumaChange[smoothed - luma] * toneWeight[luma]) >> 16));
    const int32_t red = in.dr[c];
    // The pixel moves toward its box mean by less than the full difference, and not at all from
    // chromaLimit on. With a limit of 51, a mean of 270 and red = 260, the shift is 10 * 41 / 51 =
    // 8, giving 268.
    dr[x] = int16_t(red + chromaShift[int32_t(uint32_t(in.windowDr[x]) / kBoxCells) - red]);
    const int32_t blue = in.db[c];
    db[x] = int16_t(blue + chromaShift[int32_t(uint32_t(in.windowDb[x]) / kBoxCells) - blue]);
  }
}

using VerticalLoop = void (*)(const SmoothingKernel&, const int16_t* const*, int32_t, int32_t,
                              int16_t*);
using PixelLoop = void (*)(const FilterEngine&, const FilterRowInput&, int32_t, int32_t,
                           int16_t*, int16_t*, int16_t*);

constexpr VerticalLoop kVerticalLoops[10] = {
    VerticalMeans<1>, VerticalMeans<2>, VerticalMeans<3>, VerticalMeans<4>, VerticalMeans<5>,
    VerticalMeans<6>, VerticalMeans<7>, VerticalMeans<8>, VerticalMeans<9>, VerticalMeans<10>,
};

constexpr PixelLoop kPixelLoops[10] = {
    FilterPixels<1>, FilterPixels<2>, FilterPixels<3>, FilterPixels<4>, FilterPixels<5>,
    FilterPixels<6>, FilterPixels<7>, FilterPixels<8>, FilterPixels<9>, FilterPixels<10>,
};

// Fits the filterPixels signature, which has no first column.
void FilterAllPixels(const FilterEngine& engine, const FilterRowInput& in, int32_t count,
                     int16_t* y, int16_t* dr, int16_t* db) {
  PlainFilterPixels(engine, in, 0, count, y, dr, db);
}

}  // namespace

// The last slide reads sums[count + 20], the final column sum.
void PlainBoxWindows(int16_t* sums, const int16_t* enter, const int16_t* leave, int32_t count,
                     int16_t*, int32_t* windows) {
  int32_t window = 0;
  for (int32_t c = 0; c < 21; ++c) window += sums[c];
  for (int32_t x = 0; x < count; ++x) {
    windows[x] = window;
    window += sums[x + 21] - sums[x];
  }
  // Runs after the windows are taken, because they need the sums around the current row;
  // afterwards the sums belong to the next row.
  for (int32_t c = 0; c < count + 21; ++c) sums[c] = int16_t(sums[c] + enter[c] - leave[c]);
}

// The radius indexes the table unchecked, so the kernel must already be built with 1..10.
void PlainVerticalMeans(const SmoothingKernel& kernel, const int16_t* const* rows,
                        int32_t first, int32_t last, int16_t* line) {
  kVerticalLoops[kernel.radius - 1](kernel, rows, first, last, line);
}

void PlainFilterPixels(const FilterEngine& engine, const FilterRowInput& in, int32_t first,
                       int32_t count, int16_t* y, int16_t* dr, int16_t* db) {
  kPixelLoops[engine.kernel.radius - 1](engine, in, first, count, y, dr, db);
}

// Initialised by position: the order must follow the fields of EngineKernels.
const EngineKernels kPlainKernels = {
    "plain",         PlainImportRow8,    PlainImportRow16, PlainExportRow8, PlainExportRow16,
    PlainBoxWindows, PlainVerticalMeans, FilterAllPixels,
};
