// The noise-reduction engine: working buffer, conversions, kernel, response tables, filter core
// and strip processing. Portable: it works on plain memory and the plain fields of the host's
// FilterRecord. All state lives in one FilterEngine; the plug-in holds one process-wide instance,
// other callers (tools, tests, benchmarks) their own, one per thread.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"
#include "params/ParameterRecord.h"

struct PixelCell {
  int32_t Y;
  int32_t Dr;
  int32_t reserved;  // never read or written
  int32_t Db;
};
static_assert(sizeof(PixelCell) == 16, "PixelCell is 16 bytes");

// The raised-cosine luma kernel of one radius: weights, their total and the product tables.
struct SmoothingKernel {
  uint32_t radius;            // 1..10
  int32_t weight[11];         // weight[d] for the pair at distance d = 1..radius
  uint32_t total;             // 65536 + 2 * (weight[1] + ... + weight[radius])
  uint32_t half;              // (total + 1) >> 1
  double reciprocal;          // 1.0 / total, for the exact fast division
  int32_t product[10][1025];  // product[d - 1][v] = v * weight[d]
};

struct FilterEngine {
  // Regions of the working buffer (not owned), laid out for layoutWidth.
  int32_t layoutWidth;
  PixelCell* inputCells;
  PixelCell* outputCells;
  int32_t* lumaLine;
  int32_t* columnSumsDr;
  int32_t* columnSumsDb;

  // Kernel and response tables built by PrepareFilter.
  SmoothingKernel kernel;
  int32_t lumaWeight[2049];   // index e + 1024, e = -1024..1024
  int32_t lumaChange[2049];   // e * lumaWeight[e], same index
  int32_t toneWeight[1025];   // index: a luma value
  int32_t chromaShift[2049];  // index d + 1024, d = -1024..1024
  int32_t verticalStep;       // cells from one input row to the next: prepared width + 21

  // Running state of the filter core, and the luma lines of the rows of one tile of 256
  // columns that it filters together.
  bool rowStateReady;
  int32_t groupLines[4][256 + 20];
};

// Working buffer (bytes for the width of filterRect) and its carving into regions.
int32_t WorkingBufferSize(const FilterRecord& record);
void LayoutWorkingBuffer(FilterEngine& engine, const FilterRecord& record, void* memory);

// Settings by index: 0 Size, 1 Reduction, 2 Mid Tones, 3 Colors; other indexes read 0 and are
// not written. No clamping.
int32_t GetFilterSetting(const FilterSettings& settings, int32_t index);
void SetFilterSetting(FilterSettings& settings, int32_t index, int32_t value);

// Builds the kernel and tables from the settings and record.inputRate for rows of rect's width.
int32_t PrepareFilter(FilterEngine& engine, const FilterSettings& settings,
                      const FilterRecord& record, const Rect& rect);

// inRect = outRect grown by 10 rows and columns before and 11 after.
void GrowInputRect(FilterRecord& record);

// Filters the strip the host just delivered: inData for inRect into outData for outRect. inRect
// is the strip's grown input (GrowInputRect) or, from a host that does not pad, its part inside
// the image; the engine replicates the edge pixels where the host did not.
void FilterStrip(FilterEngine& engine, const FilterRecord& record);

// Filters all of outRect from an in-memory padded 8-bit image, in strips of 32 rows; leaves
// inRect, outRect, inData and outData as it found them.
void FilterPreviewRect(FilterEngine& engine, FilterRecord& record);
