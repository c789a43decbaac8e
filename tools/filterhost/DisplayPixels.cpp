/*
 * Checks a plug-in's drawing request and then converts the source rectangle in one pass into two
 * buffers, RGB bytes for the capture and 32-bit pixels for the device context. DisplayPixelMap
 * calls CheckPixelMap first, and its copying loop relies on those checks instead of testing bounds
 * itself. The capture is replaced last, so a refused request leaves the previous one in place.
 */
#include "DisplayPixels.h"

#include <windows.h>

#include <vector>

OSErr CheckPixelMap(const PSPixelMap* map, const VRect* srcRect, const void* platformContext,
                    std::string* reason) {
  auto refuse = [&](const char* text) {
    *reason = text;
    return OSErr(filterBadParameters);
  };
  // The pointers are tested before the first read through them.
  if (map == nullptr || srcRect == nullptr) return refuse("no pixel map or no source rectangle");
  if (map->version < 1) return refuse("pixel map version below 1");
  if (platformContext == nullptr) return refuse("no device context");
  if (map->baseAddr == nullptr) return refuse("no base address");
  if (map->imageMode != plugInModeRGBColor) return refuse("image mode is not RGB");
  if (map->planeBytes != 1 || map->colBytes < 3)
    return refuse("samples are not interleaved bytes (planeBytes 1, colBytes 3 or more)");
  const VRect& b = map->bounds;
  const VRect& s = *srcRect;
  if (b.right <= b.left || b.bottom <= b.top) return refuse("empty bounds");
  // A map 100 pixels wide with colBytes 4 needs rowBytes of at least 400. Since the product is
  // positive here, a negative rowBytes is refused too.
  if (int64_t(map->rowBytes) < int64_t(b.right - b.left) * map->colBytes)
    return refuse("rowBytes shorter than a row of the bounds");
  if (s.right <= s.left || s.bottom <= s.top) return refuse("empty source rectangle");
  if (s.top < b.top || s.left < b.left || s.bottom > b.bottom || s.right > b.right)
    return refuse("source rectangle outside the bounds");
  return noErr;
}

OSErr DisplayPixelMap(const PSPixelMap* map, const VRect* srcRect, int32_t dstRow, int32_t dstCol,
                      void* platformContext, DisplayCapture* capture, std::string* reason) {
  if (OSErr result = CheckPixelMap(map, srcRect, platformContext, reason)) return result;
  const VRect& s = *srcRect;
  const int32_t width = s.right - s.left, height = s.bottom - s.top;

  // The pixels, as RGB for the capture and as a top-down BGRX bitmap for the device context.
  ImageFile image;
  image.width = width;
  image.height = height;
  image.channels = 3;
  image.depth = 8;
  image.samples.resize(size_t(width) * height * 3);
  std::vector<uint32_t> bitmap(size_t(width) * height);
  const uint8_t* base = static_cast<const uint8_t*>(map->baseAddr);
  for (int32_t y = 0; y < height; ++y) {
    // baseAddr is the pixel at the top left of the bounds, not at 0,0: with bounds.top 10 and
    // srcRect top 12, the first row read is row 2 of the map.
    const uint8_t* pixel = base + ptrdiff_t(s.top - map->bounds.top + y) * map->rowBytes +
                           ptrdiff_t(s.left - map->bounds.left) * map->colBytes;
    for (int32_t x = 0; x < width; ++x, pixel += map->colBytes) {
      const size_t at = size_t(y) * width + x;
      image.samples[3 * at] = pixel[0];
      image.samples[3 * at + 1] = pixel[1];
      image.samples[3 * at + 2] = pixel[2];
      // Red 255, green 128 and blue 0 give 0x00FF8000, the order a 32-bit BI_RGB bitmap expects.
      bitmap[at] = uint32_t(pixel[0]) << 16 | uint32_t(pixel[1]) << 8 | pixel[2];
    }
  }
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(static_cast<HDC>(platformContext), dstCol, dstRow, DWORD(width), DWORD(height),
                    0, 0, 0, UINT(height), bitmap.data(), &info, DIB_RGB_COLORS);

  // WriteDisplayCapture takes a count of 0 to mean that the image below holds nothing.
  ++capture->drawings;
  capture->image = std::move(image);
  capture->dstRow = dstRow;
  capture->dstCol = dstCol;
  return noErr;
}
