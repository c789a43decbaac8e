// The working buffer: its size and regions, and the plain conversions between host pixels and
// the planes.
#include <cstddef>

#include "engine/EngineInternal.h"

namespace {

// Lines of 16-bit samples: the ring of three planes, two column sums, the luma line, the
// scratch line and the three planes of the filtered row (the box windows take the scratch line
// and the luma line of the filtered row after it as their scratch); and two lines of 32-bit
// window sums.
constexpr int32_t kShortLines = 3 * kRingRows + 2 + 1 + 1 + 3;
constexpr int32_t kLineBytes = 2 * kShortLines + 2 * 4;

// 16-bit samples above the host's 16-bit range (32768) are taken as 32768, so that the planes
// stay inside the ranges that the tables are indexed by.
inline int32_t Sample16(uint16_t sample) { return sample > 32768 ? 32768 : sample; }

}  // namespace

int32_t WorkingBufferSize(int32_t width) {
  // 154 bytes for each of the W + 21 input columns.
  return kLineBytes * (width + kInputMargin);
}

void LayoutWorkingBuffer(FilterEngine& engine, int32_t width, void* memory) {
  const ptrdiff_t pitch = width + kInputMargin;
  engine.layoutWidth = width;
  engine.linePitch = int32_t(pitch);
  // The 32-bit lines first, at the block's own alignment.
  engine.windowsDr = static_cast<int32_t*>(memory);
  engine.windowsDb = engine.windowsDr + pitch;
  int16_t* line = reinterpret_cast<int16_t*>(engine.windowsDb + pitch);
  auto take = [&](int32_t lines) {
    int16_t* start = line;
    line += lines * pitch;
    return start;
  };
  engine.ringY = take(kRingRows);
  engine.ringDr = take(kRingRows);
  engine.ringDb = take(kRingRows);
  engine.columnSumsDr = take(1);
  engine.columnSumsDb = take(1);
  engine.lumaLine = take(1);
  engine.scratch = take(1);
  engine.outY = take(1);
  engine.outDr = take(1);
  engine.outDb = take(1);
}

void PlainImportRow8(const uint8_t* src, int32_t planes, int32_t count, int16_t* y, int16_t* dr,
                     int16_t* db) {
  for (int32_t x = 0; x < count; ++x, src += planes) {
    const PixelCell cell = ImportPixel8(src[0], src[1], src[2]);
    y[x] = int16_t(cell.Y);
    dr[x] = int16_t(cell.Dr);
    db[x] = int16_t(cell.Db);
  }
}

void PlainImportRow16(const uint16_t* src, int32_t planes, int32_t count, int16_t* y, int16_t* dr,
                      int16_t* db) {
  for (int32_t x = 0; x < count; ++x, src += planes) {
    const PixelCell cell = ImportPixel16(Sample16(src[0]), Sample16(src[1]), Sample16(src[2]));
    y[x] = int16_t(cell.Y);
    dr[x] = int16_t(cell.Dr);
    db[x] = int16_t(cell.Db);
  }
}

void PlainExportRow8(const int16_t* y, const int16_t* dr, const int16_t* db, int32_t count,
                     int32_t planes, uint8_t* dst) {
  for (int32_t x = 0; x < count; ++x, dst += planes) {
    int32_t rgb[3];
    ExportPixel8(PixelCell{y[x], dr[x], db[x]}, rgb);
    dst[0] = uint8_t(rgb[0]);
    dst[1] = uint8_t(rgb[1]);
    dst[2] = uint8_t(rgb[2]);
  }
}

void PlainExportRow16(const int16_t* y, const int16_t* dr, const int16_t* db, int32_t count,
                      int32_t planes, uint16_t* dst) {
  for (int32_t x = 0; x < count; ++x, dst += planes) {
    int32_t rgb[3];
    ExportPixel16(PixelCell{y[x], dr[x], db[x]}, rgb);
    dst[0] = uint16_t(rgb[0]);
    dst[1] = uint16_t(rgb[1]);
    dst[2] = uint16_t(rgb[2]);
  }
}
