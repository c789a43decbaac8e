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

struct FilterEngine {
  // Filled in by the engine's implementation: region addresses, kernel, tables, running state.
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

// Filters the strip the host just delivered: inData for inRect into outData for outRect.
void FilterStrip(FilterEngine& engine, const FilterRecord& record);

// Filters all of outRect from an in-memory padded 8-bit image, in strips of 32 rows; leaves
// inRect, outRect, inData and outData as it found them.
void FilterPreviewRect(FilterEngine& engine, FilterRecord& record);
