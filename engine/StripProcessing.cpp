// Strip processing: the input rectangle of a strip, a strip delivered by the host, and a whole
// in-memory preview filtered strip by strip.
#include <cstddef>

#include "engine/EngineInternal.h"

namespace {

bool IsEmpty(const Rect& rect) { return rect.bottom <= rect.top || rect.right <= rect.left; }

}  // namespace

void GrowInputRect(FilterRecord& record) {
  record.inRect.top = int16_t(record.outRect.top - 10);
  record.inRect.left = int16_t(record.outRect.left - 10);
  record.inRect.bottom = int16_t(record.outRect.bottom + 11);
  record.inRect.right = int16_t(record.outRect.right + 11);
}

void FilterStripRows(FilterEngine& engine, const FilterRecord& record) {
  const int32_t inWidth = StripInputOf(record).width;
  const int32_t outWidth = int32_t(record.outRect.right) - int32_t(record.outRect.left);
  const int32_t rows = int32_t(record.outRect.bottom) - int32_t(record.outRect.top);
  if (rows <= 0 || outWidth <= 0) return;
  for (int32_t first = 0; first < outWidth; first += kTileColumns) {
    const int32_t last = outWidth - first > kTileColumns ? first + kTileColumns : outWidth;
    FilterTileRows(engine, engine.inputCells + ptrdiff_t(10) * inWidth + 10, inWidth,
                   engine.outputCells, outWidth, rows, first, last);
  }
  engine.rowStateReady = true;
}

namespace {

// Import, filter and export one tile of columns after the other, so that the tile's cells stay
// in the cache between the three steps. A tile's input columns overlap the next tile's by 21;
// those are imported once.
void ConvertAndFilter(FilterEngine& engine, const FilterRecord& record, bool deep) {
  const int32_t inWidth = StripInputOf(record).width;
  const int32_t outWidth = int32_t(record.outRect.right) - int32_t(record.outRect.left);
  const int32_t rows = int32_t(record.outRect.bottom) - int32_t(record.outRect.top);
  int32_t imported = 0;
  for (int32_t first = 0; first < outWidth; first += kTileColumns) {
    const int32_t last = outWidth - first > kTileColumns ? first + kTileColumns : outWidth;
    ImportStripColumns(engine, record, deep, imported, last + 21);
    imported = last + 21;
    FilterTileRows(engine, engine.inputCells + ptrdiff_t(10) * inWidth + 10, inWidth,
                   engine.outputCells, outWidth, rows, first, last);
    ExportStripColumns(engine, record, deep, first, last);
  }
  engine.rowStateReady = true;
}

}  // namespace

// The result is that of ImportStrip, FilterStripRows and ExportStrip one after the other.
void FilterStrip(FilterEngine& engine, const FilterRecord& record) {
  // An empty strip has nothing to filter, and its input is not read; nor is an empty delivery.
  if (IsEmpty(record.outRect) || IsEmpty(record.inRect)) return;
  ConvertAndFilter(engine, record, record.depth == 16);
}

void FilterPreviewRect(FilterEngine& engine, FilterRecord& record) {
  if (IsEmpty(record.outRect)) return;
  const Rect savedIn = record.inRect;
  const Rect savedOut = record.outRect;
  void* const savedInData = record.inData;
  void* const savedOutData = record.outData;
  const int32_t top = savedOut.top;
  const int32_t bottom = savedOut.bottom;
  for (int32_t stripTop = top; stripTop < bottom; stripTop += 32) {
    record.outRect.top = int16_t(stripTop);
    record.outRect.bottom = int16_t(stripTop + 32 < bottom ? stripTop + 32 : bottom);
    GrowInputRect(record);
    ConvertAndFilter(engine, record, false);
    record.inData = static_cast<uint8_t*>(record.inData) + ptrdiff_t(32) * record.inRowBytes;
    record.outData = static_cast<uint8_t*>(record.outData) + ptrdiff_t(32) * record.outRowBytes;
  }
  record.inRect = savedIn;
  record.outRect = savedOut;
  record.inData = savedInData;
  record.outData = savedOutData;
}
