/*
 * Runs the filter engine over an image in memory, playing the part of the host. The pixels are
 * first copied; a record describing the image is filled in, and the engine gets its working buffer
 * and settings before the first strip. Each strip then sets its output rectangle, grows the input
 * rectangle from it, fills both buffers from the copy, filters, and writes the result into the
 * image. Because input comes from the copy, no strip sees pixels that an earlier one has filtered.
 */
#include "tools/reference/HostedRun.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "base/ResultCodes.h"
#include "engine_host/EngineStrips.h"

namespace {

int32_t Clamp(int32_t value, int32_t low, int32_t high) {
  return std::min(std::max(value, low), high);
}

// Copies rect of the image into buffer (rows pixelBytes * width apart), replicating the nearest
// image pixel for coordinates outside the image, as a host with inputPadding -1 does.
void CopyPadded(const HostedImage& image, const std::vector<uint8_t>& source, const Rect& rect,
                uint8_t* buffer) {
  const int32_t pixelBytes = image.planes * image.depth / 8;
  const int32_t width = rect.right - rect.left;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    // Rows above the image repeat row 0 and rows below it repeat the last: in an image 10 rows
    // high, y = -3 reads row 0 and y = 12 reads row 9.
    const uint8_t* row = source.data() + size_t(Clamp(y, 0, image.height - 1)) *
                                             size_t(image.width) * size_t(pixelBytes);
    uint8_t* out = buffer + size_t(y - rect.top) * size_t(width) * size_t(pixelBytes);
    for (int32_t x = rect.left; x < rect.right; ++x) {
      std::memcpy(out + size_t(x - rect.left) * size_t(pixelBytes),
                  row + size_t(Clamp(x, 0, image.width - 1)) * size_t(pixelBytes),
                  size_t(pixelBytes));
    }
  }
}

// Writes buffer (a rect of the image, rows packed) back into the image.
void WriteBack(const uint8_t* buffer, const Rect& rect, HostedImage* image) {
  const size_t pixelBytes = size_t(image->planes * image->depth / 8);
  const size_t rowBytes = size_t(rect.right - rect.left) * pixelBytes;
  // A rectangle without columns has nothing to copy, and its buffer may be a null pointer, which
  // memcpy must not get.
  if (rowBytes == 0) return;
  for (int32_t y = rect.top; y < rect.bottom; ++y) {
    std::memcpy(
        image->pixels.data() + (size_t(y) * size_t(image->width) + size_t(rect.left)) * pixelBytes,
        buffer + size_t(y - rect.top) * rowBytes, rowBytes);
  }
}

}  // namespace

int32_t RunEngineOverImage(HostedImage* image, const Rect& filterRect,
                           const FilterSettings& settings) {
  // The strips' input rectangles reach past the image in 16-bit coordinates.
  const int32_t limit = kLargestOutputCoordinate;
  // Empty rectangles pass, inverted ones do not. WriteBack has no bounds checks of its own and
  // relies on the rectangle lying inside the image, as the int16_t conversions below rely on the
  // size limit.
  if (image->width < 1 || image->height < 1 || image->width > limit || image->height > limit ||
      filterRect.top < 0 || filterRect.left < 0 || filterRect.top > filterRect.bottom ||
      filterRect.left > filterRect.right || filterRect.bottom > image->height ||
      filterRect.right > image->width) {
    return paramErr;
  }
  const int32_t pixelBytes = image->planes * image->depth / 8;
  const std::vector<uint8_t> source = image->pixels;

  // The record as a host fills it for an RGB document of this depth.
  std::unique_ptr<FilterRecord> record(new (std::nothrow) FilterRecord());
  std::unique_ptr<FilterEngine> engine(new (std::nothrow) FilterEngine());
  if (!record || !engine) return memFullErr;
  record->imageSize.v = int16_t(image->height);
  record->imageSize.h = int16_t(image->width);
  record->planes = int16_t(image->planes);
  record->filterRect = filterRect;
  record->imageMode = image->depth == 16 ? plugInModeRGB48 : plugInModeRGBColor;
  record->depth = image->depth;
  record->inputRate = kFixedOne;
  record->maskRate = kFixedOne;
  record->inLoPlane = record->outLoPlane = 0;
  record->inHiPlane = record->outHiPlane = int16_t(image->planes - 1);
  record->inputPadding = record->outputPadding = plugInWantsEdgeReplication;
  record->supportsPadding = 1;
  record->filterCase = image->planes == 4 ? filterCaseEditableTransparencyNoSelection
                                          : filterCaseFlatImageNoSelection;

  // Asks for at least one byte, even when WorkingBufferSize returns zero.
  const int32_t bufferSize = std::max(WorkingBufferSize(*record), int32_t(1));
  std::unique_ptr<uint8_t[]> workingBuffer(new (std::nothrow) uint8_t[size_t(bufferSize)]);
  if (!workingBuffer) return memFullErr;
  // The engine is given memory that workingBuffer owns, so the buffer must stay alive until the
  // last strip is done.
  LayoutWorkingBuffer(*engine, *record, workingBuffer.get());
  PrepareFilter(*engine, settings, *record, filterRect);

  // Strips of 32 rows, top to bottom; a rectangle without rows still gets one empty strip.
  const int32_t width = filterRect.right - filterRect.left;
  std::vector<uint8_t> inData;
  std::vector<uint8_t> outData;
  record->outRect = filterRect;
  // Starts as an empty strip at the top, since each pass begins where the previous one ended. With
  // bottoms of 32, 64 and 70, the strips are rows 0-32, 32-64 and 64-70.
  record->outRect.bottom = filterRect.top;
  int32_t y = filterRect.top;
  for (;;) {
    record->outRect.top = record->outRect.bottom;
    y = StripBottom(y, filterRect.bottom);
    record->outRect.bottom = int16_t(y);
    GrowInputRect(*record);

    const Rect& in = record->inRect;
    const Rect& out = record->outRect;
    inData.assign(size_t(in.bottom - in.top) * size_t(in.right - in.left) * size_t(pixelBytes), 0);
    outData.assign(size_t(out.bottom - out.top) * size_t(width) * size_t(pixelBytes), 0);
    CopyPadded(*image, source, in, inData.data());
    // The output starts out as the original pixels, so any byte the engine does not write goes
    // back unchanged.
    CopyPadded(*image, source, out, outData.data());
    // The pointers are set again for each strip, because assign may move a vector's storage when a
    // strip needs more room.
    record->inData = inData.data();
    record->inRowBytes = (in.right - in.left) * pixelBytes;
    record->outData = outData.data();
    record->outRowBytes = width * pixelBytes;

    FilterStrip(*engine, *record);
    WriteBack(outData.data(), out, image);
    // Tested after the strip, so an empty rectangle still runs once. The loop ends only when
    // StripBottom returns exactly filterRect.bottom.
    if (y == filterRect.bottom) break;
  }
  return 0;
}
