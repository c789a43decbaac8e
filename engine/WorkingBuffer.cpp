// The working buffer: its size and regions, and the conversions between host pixels and cells.
#include <cstddef>

#include "engine/EngineInternal.h"

namespace {

int32_t FilterWidth(const FilterRecord& record) {
  return int32_t(record.filterRect.right) - int32_t(record.filterRect.left);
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

namespace {

// The strip loops write only the Y, Dr and Db words of a cell and only samples 0..2 of a pixel.
// Each is compiled for 3 and 4 planes as constants, which lets the compiler unroll and schedule
// the pixel loop, and for any other count.
template <typename Sample, int Planes>
void ImportRows(FilterEngine& engine, const FilterRecord& record, int32_t planes) {
  const int32_t rows = int32_t(record.inRect.bottom) - int32_t(record.inRect.top);
  const int32_t width = int32_t(record.inRect.right) - int32_t(record.inRect.left);
  const int32_t stride = Planes > 0 ? Planes : planes;
  for (int32_t y = 0; y < rows; ++y) {
    const Sample* src = reinterpret_cast<const Sample*>(static_cast<const uint8_t*>(record.inData) +
                                                        ptrdiff_t(y) * record.inRowBytes);
    PixelCell* dst = engine.inputCells + ptrdiff_t(y) * width;
    for (int32_t x = 0; x < width; ++x, src += stride, ++dst) {
      PixelCell cell;
      if constexpr (sizeof(Sample) == 2) {
        cell = ImportPixel16(Sample16(src), Sample16(src + 1), Sample16(src + 2));
      } else {
        cell = ImportPixel8(src[0], src[1], src[2]);
      }
      dst->Y = cell.Y;
      dst->Dr = cell.Dr;
      dst->Db = cell.Db;
    }
  }
}

template <typename Sample, int Planes>
void ExportRows(const FilterEngine& engine, const FilterRecord& record, int32_t planes) {
  const int32_t rows = int32_t(record.outRect.bottom) - int32_t(record.outRect.top);
  const int32_t width = int32_t(record.outRect.right) - int32_t(record.outRect.left);
  const int32_t stride = Planes > 0 ? Planes : planes;
  for (int32_t y = 0; y < rows; ++y) {
    Sample* dst = reinterpret_cast<Sample*>(static_cast<uint8_t*>(record.outData) +
                                            ptrdiff_t(y) * record.outRowBytes);
    const PixelCell* src = engine.outputCells + ptrdiff_t(y) * width;
    for (int32_t x = 0; x < width; ++x, dst += stride, ++src) {
      int32_t rgb[3];
      if constexpr (sizeof(Sample) == 2) {
        ExportPixel16(*src, rgb);
      } else {
        ExportPixel8(*src, rgb);
      }
      dst[0] = Sample(rgb[0]);
      dst[1] = Sample(rgb[1]);
      dst[2] = Sample(rgb[2]);
    }
  }
}

template <typename Sample>
void ImportStrip(FilterEngine& engine, const FilterRecord& record) {
  if (record.planes == 3) {
    ImportRows<Sample, 3>(engine, record, 3);
  } else if (record.planes == 4) {
    ImportRows<Sample, 4>(engine, record, 4);
  } else {
    ImportRows<Sample, 0>(engine, record, record.planes);
  }
}

template <typename Sample>
void ExportStrip(const FilterEngine& engine, const FilterRecord& record) {
  if (record.planes == 3) {
    ExportRows<Sample, 3>(engine, record, 3);
  } else if (record.planes == 4) {
    ExportRows<Sample, 4>(engine, record, 4);
  } else {
    ExportRows<Sample, 0>(engine, record, record.planes);
  }
}

}  // namespace

void ImportStrip8(FilterEngine& engine, const FilterRecord& record) {
  ImportStrip<uint8_t>(engine, record);
}

void ImportStrip16(FilterEngine& engine, const FilterRecord& record) {
  ImportStrip<uint16_t>(engine, record);
}

void ExportStrip8(const FilterEngine& engine, const FilterRecord& record) {
  ExportStrip<uint8_t>(engine, record);
}

void ExportStrip16(const FilterEngine& engine, const FilterRecord& record) {
  ExportStrip<uint16_t>(engine, record);
}
