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
  const int32_t inWidth = int32_t(record.inRect.right) - int32_t(record.inRect.left);
  const int32_t outWidth = int32_t(record.outRect.right) - int32_t(record.outRect.left);
  const int32_t rows = int32_t(record.outRect.bottom) - int32_t(record.outRect.top);
  if (rows <= 0 || outWidth <= 0) return;
  FilterRowsInTiles(engine, engine.inputCells + ptrdiff_t(10) * inWidth + 10, inWidth,
                    engine.outputCells, outWidth, rows);
}

void FilterStrip(FilterEngine& engine, const FilterRecord& record) {
  // An empty strip has nothing to filter, and its input is not read.
  if (IsEmpty(record.outRect)) return;
  if (record.depth == 16) {
    ImportStrip16(engine, record);
    FilterStripRows(engine, record);
    ExportStrip16(engine, record);
  } else {
    ImportStrip8(engine, record);
    FilterStripRows(engine, record);
    ExportStrip8(engine, record);
  }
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
    ImportStrip8(engine, record);
    FilterStripRows(engine, record);
    ExportStrip8(engine, record);
    record.inData = static_cast<uint8_t*>(record.inData) + ptrdiff_t(32) * record.inRowBytes;
    record.outData = static_cast<uint8_t*>(record.outData) + ptrdiff_t(32) * record.outRowBytes;
  }
  record.inRect = savedIn;
  record.outRect = savedOut;
  record.inData = savedInData;
  record.outData = savedOutData;
}
