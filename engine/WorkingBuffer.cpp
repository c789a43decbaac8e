// The working buffer: its size and regions, and the conversions between host pixels and cells.
#include <cstddef>

#include "engine/EngineInternal.h"

namespace {

int32_t FilterWidth(const FilterRecord& record) {
  return int32_t(record.filterRect.right) - int32_t(record.filterRect.left);
}

int32_t ClampSample(int32_t value, int32_t high) {
  return value <= 0 ? 0 : (value >= high ? high : value);
}

// 16-bit samples above the host's 16-bit range (32768) are taken as 32768, so that cells stay
// inside the ranges that the tables are indexed by.
int32_t Sample16(const uint16_t* sample) { return *sample > 32768 ? 32768 : *sample; }

}  // namespace

int32_t WorkingBufferSize(const FilterRecord& record) {
  // 53 x (W + 21) input cells, 32 x W output cells, three lines of W + 21 integers.
  return 1372 * FilterWidth(record) + 18060;
}

void LayoutWorkingBuffer(FilterEngine& engine, const FilterRecord& record, void* memory) {
  const int32_t width = FilterWidth(record);
  engine.layoutWidth = width;
  engine.inputCells = static_cast<PixelCell*>(memory);
  engine.outputCells = engine.inputCells + ptrdiff_t(53) * (width + 21);
  engine.lumaLine = reinterpret_cast<int32_t*>(engine.outputCells + ptrdiff_t(32) * width);
  engine.columnSumsDr = engine.lumaLine + (width + 21);
  engine.columnSumsDb = engine.columnSumsDr + (width + 21);
}

PixelCell ImportPixel8(int32_t red, int32_t green, int32_t blue) {
  PixelCell cell;
  cell.Y = red + 2 * green + blue;
  cell.Dr = red - green + 255;
  cell.Db = blue - green + 255;
  return cell;
}

PixelCell ImportPixel16(int32_t red, int32_t green, int32_t blue) {
  PixelCell cell;
  cell.Y = (red + 2 * green + blue) >> 7;
  cell.Dr = (red - green + 32768) >> 7;
  cell.Db = (blue - green + 32768) >> 7;
  return cell;
}

void ExportPixel8(const PixelCell& cell, int32_t rgb[3]) {
  const int32_t r = cell.Dr - 255;
  const int32_t b = cell.Db - 255;
  const int32_t green = (cell.Y - r - b + 2) / 4;  // truncates toward zero
  rgb[0] = ClampSample(r + green, 255);
  rgb[1] = ClampSample(green, 255);
  rgb[2] = ClampSample(b + green, 255);
}

void ExportPixel16(const PixelCell& cell, int32_t rgb[3]) {
  const int32_t r = 128 * cell.Dr - 32768;
  const int32_t b = 128 * cell.Db - 32768;
  const int32_t green = (128 * cell.Y - r - b + 2) / 4;
  rgb[0] = ClampSample(r + green, 32768);
  rgb[1] = ClampSample(green, 32768);
  rgb[2] = ClampSample(b + green, 32768);
}

// The strip loops write only the Y, Dr and Db words of a cell and only samples 0..2 of a pixel.
void ImportStrip8(FilterEngine& engine, const FilterRecord& record) {
  const int32_t rows = int32_t(record.inRect.bottom) - int32_t(record.inRect.top);
  const int32_t width = int32_t(record.inRect.right) - int32_t(record.inRect.left);
  const int32_t planes = record.planes;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* src =
        static_cast<const uint8_t*>(record.inData) + ptrdiff_t(y) * record.inRowBytes;
    PixelCell* dst = engine.inputCells + ptrdiff_t(y) * width;
    for (int32_t x = 0; x < width; ++x, src += planes, ++dst) {
      const PixelCell cell = ImportPixel8(src[0], src[1], src[2]);
      dst->Y = cell.Y;
      dst->Dr = cell.Dr;
      dst->Db = cell.Db;
    }
  }
}

void ImportStrip16(FilterEngine& engine, const FilterRecord& record) {
  const int32_t rows = int32_t(record.inRect.bottom) - int32_t(record.inRect.top);
  const int32_t width = int32_t(record.inRect.right) - int32_t(record.inRect.left);
  const int32_t planes = record.planes;
  for (int32_t y = 0; y < rows; ++y) {
    const uint16_t* src = reinterpret_cast<const uint16_t*>(
        static_cast<const uint8_t*>(record.inData) + ptrdiff_t(y) * record.inRowBytes);
    PixelCell* dst = engine.inputCells + ptrdiff_t(y) * width;
    for (int32_t x = 0; x < width; ++x, src += planes, ++dst) {
      const PixelCell cell = ImportPixel16(Sample16(src), Sample16(src + 1), Sample16(src + 2));
      dst->Y = cell.Y;
      dst->Dr = cell.Dr;
      dst->Db = cell.Db;
    }
  }
}

void ExportStrip8(const FilterEngine& engine, const FilterRecord& record) {
  const int32_t rows = int32_t(record.outRect.bottom) - int32_t(record.outRect.top);
  const int32_t width = int32_t(record.outRect.right) - int32_t(record.outRect.left);
  const int32_t planes = record.planes;
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* dst = static_cast<uint8_t*>(record.outData) + ptrdiff_t(y) * record.outRowBytes;
    const PixelCell* src = engine.outputCells + ptrdiff_t(y) * width;
    for (int32_t x = 0; x < width; ++x, dst += planes, ++src) {
      int32_t rgb[3];
      ExportPixel8(*src, rgb);
      dst[0] = uint8_t(rgb[0]);
      dst[1] = uint8_t(rgb[1]);
      dst[2] = uint8_t(rgb[2]);
    }
  }
}

void ExportStrip16(const FilterEngine& engine, const FilterRecord& record) {
  const int32_t rows = int32_t(record.outRect.bottom) - int32_t(record.outRect.top);
  const int32_t width = int32_t(record.outRect.right) - int32_t(record.outRect.left);
  const int32_t planes = record.planes;
  for (int32_t y = 0; y < rows; ++y) {
    uint16_t* dst = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(record.outData) +
                                                ptrdiff_t(y) * record.outRowBytes);
    const PixelCell* src = engine.outputCells + ptrdiff_t(y) * width;
    for (int32_t x = 0; x < width; ++x, dst += planes, ++src) {
      int32_t rgb[3];
      ExportPixel16(*src, rgb);
      dst[0] = uint16_t(rgb[0]);
      dst[1] = uint16_t(rgb[1]);
      dst[2] = uint16_t(rgb[2]);
    }
  }
}
