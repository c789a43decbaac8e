// The noise-reduction engine: working buffer, conversions, kernel, response tables, filter core
// and strip processing. Portable: it works on plain memory, strips that its callers describe in a
// StripView, and knows nothing of the host (engine_host/EngineStrips.h fills the views from the
// host's FilterRecord). All state lives in one FilterEngine; the plug-in holds one process-wide
// instance, other callers (tools, tests, benchmarks) their own, one per thread.
#pragma once

#include <cstdint>

#include "params/ParameterRecord.h"

// One pixel in the engine's working form: luma and the two colour differences.
struct PixelCell {
  int32_t Y;
  int32_t Dr;
  int32_t Db;
};

// The raised-cosine luma kernel of one radius: weights, their total and the product tables.
struct SmoothingKernel {
  uint32_t radius;     // 1..10
  int32_t weight[11];  // weight[d] for the pair at distance d = 1..radius
  uint32_t total;      // 65536 + 2 * (weight[1] + ... + weight[radius])
  uint32_t half;       // (total + 1) >> 1
  // The division by total as a multiply and shift: (n x multiplier) >> shift equals n / total
  // for every dividend of the two passes, 0 <= n <= 1024 x total + half (tests check each).
  uint32_t multiplier;        // ceil(2^shift / total), below 2^32
  uint32_t shift;             // 32 + floor(log2(total))
  int32_t product[10][1025];  // product[d - 1][v] = v * weight[d]
};

struct EngineKernels;  // the row loops of one instruction set (EngineInternal.h)

// The engine's geometry, named once for every caller. An area is filtered in strips of kStripRows
// rows, the last one shorter. A strip's input reaches kMarginBefore rows and columns before its
// output and kMarginAfter after it (the 21 x 21 colour box around each pixel, and the box's next
// row), kInputMargin more than the output in each direction.
constexpr int32_t kStripRows = 32;
constexpr int32_t kMarginBefore = 10;
constexpr int32_t kMarginAfter = 11;
constexpr int32_t kInputMargin = kMarginBefore + kMarginAfter;
// Host rectangles are 16-bit: the largest coordinate that a strip's output may reach so that its
// input still has one, and the smallest.
constexpr int32_t kLargestOutputCoordinate = INT16_MAX - kMarginAfter;
constexpr int32_t kSmallestOutputCoordinate = INT16_MIN + kMarginBefore;

// The strip stepper: the bottom of the strip that starts at row `top` of an area that ends
// before row `bottom`.
constexpr int32_t StripBottom(int32_t top, int32_t bottom) {
  return top + kStripRows < bottom ? top + kStripRows : bottom;
}

// Rows of the input that the filter reads around the row it filters: 10 above for the colour
// box, 11 below (the box's next row). Input rows live in a ring of this many rows.
constexpr int32_t kRingRows = 22;

struct FilterEngine {
  // Regions of the working buffer (not owned), laid out for layoutWidth. Every line holds
  // linePitch = layoutWidth + 21 samples of 16 bits, one per input column.
  int32_t layoutWidth;
  int32_t linePitch;
  int16_t* ringY;  // kRingRows lines each: input row k in line k % kRingRows
  int16_t* ringDr;
  int16_t* ringDb;
  int16_t* columnSumsDr;  // per input column, the sum of Dr over the 21 rows around the row
  int16_t* columnSumsDb;
  int16_t* lumaLine;   // per input column, the vertically smoothed luma of the row
  int16_t* scratch;    // partial sums of the box windows: this line and outY's after it
  int32_t* windowsDr;  // per output column, the 21 x 21 box sum of Dr (two lines)
  int32_t* windowsDb;
  int16_t* outY;  // the filtered row, per output column
  int16_t* outDr;
  int16_t* outDb;

  // Kernel and response tables built by PrepareFilter, and the row loops it chose.
  SmoothingKernel kernel;
  int32_t lumaWeight[2049];   // index e + 1024, e = -1024..1024
  int32_t lumaChange[2049];   // e * lumaWeight[e], same index
  int32_t toneWeight[1025];   // index: a luma value
  int32_t chromaShift[2049];  // index d + 1024, d = -1024..1024
  int32_t verticalStep;       // input row width of the prepared rectangle: its width + 21
  // The same responses in closed form, for the vector loops: LumaWeight[e] is
  // 256 (nL - |e|) / nL below nL; ChromaShift[d] is j (nC - j) / nC for j = |d| below nC, with
  // the sign of d, except at the few j listed, where the double evaluation rounds it one lower;
  // ToneWeight follows from b.
  int32_t lumaLimit;     // nL
  int32_t chromaLimit;   // nC
  int32_t midToneLevel;  // b
  int32_t chromaExceptionCount;
  int32_t chromaExceptions[4];
  // j (nC - j) / nC as ((n x chromaMultiplier) >> 16) >> chromaShiftBits for every j < nC.
  int32_t chromaMultiplier;
  int32_t chromaShiftBits;
  const EngineKernels* kernels;

  // Running state: whether the ring and the column sums hold the rows around the next strip's
  // first row, and the number of input rows that the strips before it began with.
  bool rowStateReady;
  int32_t stripBase;
};

// A rectangle of pixels: rows top..bottom - 1, columns left..right - 1.
struct StripRect {
  int32_t top, left, bottom, right;
};

// One strip as the engine reads and writes it: the input pixels delivered for inRect and the
// output buffer for outRect, rows inRowBytes and outRowBytes apart, `planes` interleaved samples
// per pixel (the first three are red, green and blue) of `depth` bits, 8 or 16.
struct StripView {
  const void* inData;
  int32_t inRowBytes;
  StripRect inRect;
  void* outData;
  int32_t outRowBytes;
  StripRect outRect;
  int32_t planes;
  int32_t depth;
};

// Working buffer (bytes for rows of `width` pixels) and its carving into regions.
int32_t WorkingBufferSize(int32_t width);
void LayoutWorkingBuffer(FilterEngine& engine, int32_t width, void* memory);

// Settings by index: 0 Size, 1 Reduction, 2 Mid Tones, 3 Colors; other indexes read 0 and are
// not written. No clamping.
int32_t GetFilterSetting(const FilterSettings& settings, int32_t index);
void SetFilterSetting(FilterSettings& settings, int32_t index, int32_t value);

// Builds the kernel and tables from the settings and the sampling rate (16.16 fixed point, 1.0 is
// 65536) for rows of `width` pixels.
int32_t PrepareFilter(FilterEngine& engine, const FilterSettings& settings, int32_t inputRate,
                      int32_t width);

// A strip's input rectangle: its output rectangle grown by kMarginBefore rows and columns before
// and kMarginAfter after.
StripRect GrowInputRect(const StripRect& outRect);

// Filters the strip the host just delivered: inData for inRect into outData for outRect. inRect
// is the strip's grown input (GrowInputRect) or, from a host that does not pad, its part inside
// the image; the engine replicates the edge pixels where the host did not.
void FilterStrip(FilterEngine& engine, const StripView& strip);

// Filters all of outRect from an in-memory padded 8-bit image (inData for outRect grown by the
// margins), in strips of kStripRows rows.
void FilterPreviewRect(FilterEngine& engine, const StripView& area);
