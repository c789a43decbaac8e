// Fuzz target: any bytes as an input file of the batch tool, read as the tool reads it (from a
// file, so that PNG takes its fast way where it can). A file refused comes with a reason; an image
// accepted has margins that repeat its edge pixels, and the rows reported ready as it is decoded
// do not change after. A PNG is also read by libpng alone (from memory, which the fast way does
// not take): when both ways accept it, they give the same pixels and metadata.
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "batch/ImageFiles.h"
#include "tests/fuzz/Require.h"

namespace {

// Images larger than this are sound input but only slow the search down.
constexpr uint64_t kMaxPixels = uint64_t(1) << 18;

uint32_t BigEndian(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// The size in a JPEG's first frame header; false when there is none within the bytes.
bool JpegSize(const uint8_t* data, size_t size, uint64_t* pixels) {
  size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xff) return false;
    const uint8_t marker = data[at + 1];
    if (marker == 0xff) {
      ++at;
      continue;
    }
    const size_t length = BigEndian(data + at + 2, 2);
    if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
      if (at + 9 > size) return false;
      *pixels = uint64_t(BigEndian(data + at + 5, 2)) * BigEndian(data + at + 7, 2);
      return true;
    }
    at += 2 + length;
  }
  return false;
}

// The size in a TIFF's first directory, read by libtiff as the reader reads it.
bool TiffSize(int fd, uint64_t* pixels) {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  const int own = dup(fd);
  if (own < 0) return false;
  lseek(own, 0, SEEK_SET);  // libtiff reads the header from where the file stands
  TIFF* tiff = TIFFFdOpen(own, "fuzz", "rm");
  if (tiff == nullptr) {
    close(own);
    return false;
  }
  uint32_t width = 0, height = 0, tileWidth = 0, tileHeight = 0, rows = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
  TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rows);
  TIFFClose(tiff);  // closes own
  // Tiles and strips are read whole: they count as well.
  const uint64_t strip = uint64_t(width) * std::min<uint32_t>(rows, height);
  *pixels = std::max({uint64_t(width) * height, uint64_t(tileWidth) * tileHeight, strip});
  return true;
}

// Whether the image is small enough for the search (or its size unknown, when it fails early).
bool SmallEnough(const uint8_t* data, size_t size, int fd) {
  uint64_t pixels = 0;
  if (size >= 8 && std::memcmp(data, "\x89PNG", 4) == 0) {
    if (size < 24) return true;
    pixels = uint64_t(BigEndian(data + 16, 4)) * BigEndian(data + 20, 4);
  } else if (size >= 3 && std::memcmp(data, "\xff\xd8\xff", 3) == 0) {
    if (!JpegSize(data, size, &pixels)) return true;
  } else if (size >= 4 && (data[0] == 'I' || data[0] == 'M')) {
    if (!TiffSize(fd, &pixels)) return true;
  }
  return pixels <= kMaxPixels;
}

// A row with its margins, as the engine reads it.
const uint8_t* WholeRow(const PaddedImage& image, int32_t y) {
  return image.Row(y) - kMarginBefore * image.shape.PixelBytes();
}

void CheckMargins(const PaddedImage& image) {
  const ImageShape& shape = image.shape;
  const size_t pixel = size_t(shape.PixelBytes());
  const size_t whole = size_t(image.rowBytes);
  for (int32_t y = 0; y < shape.height; ++y) {
    const uint8_t* row = image.Row(y);
    for (int32_t x = -kMarginBefore; x < 0; ++x) {
      Require(std::memcmp(row + x * ptrdiff_t(pixel), row, pixel) == 0);
    }
    const uint8_t* last = row + (shape.width - 1) * pixel;
    for (int32_t x = 1; x <= kMarginAfter; ++x) {
      Require(std::memcmp(last + x * pixel, last, pixel) == 0);
    }
  }
  for (int32_t m = 1; m <= kMarginBefore; ++m) {
    Require(std::memcmp(WholeRow(image, -m), WholeRow(image, 0), whole) == 0);
  }
  for (int32_t m = 1; m <= kMarginAfter; ++m) {
    Require(std::memcmp(WholeRow(image, shape.height - 1 + m), WholeRow(image, shape.height - 1),
                        whole) == 0);
  }
}

bool SameImage(const DecodedImage& a, const DecodedImage& b) {
  const ImageShape& shape = a.pixels.shape;
  if (shape.width != b.pixels.shape.width || shape.height != b.pixels.shape.height ||
      shape.channels != b.pixels.shape.channels || shape.depth != b.pixels.shape.depth) {
    return false;
  }
  for (int32_t y = -kMarginBefore; y < shape.height + kMarginAfter; ++y) {
    if (std::memcmp(WholeRow(a.pixels, y), WholeRow(b.pixels, y), size_t(a.pixels.rowBytes)) != 0) {
      return false;
    }
  }
  return a.metadata.icc == b.metadata.icc && a.metadata.exif == b.metadata.exif &&
         a.metadata.xmp == b.metadata.xmp && a.metadata.resolutionX == b.metadata.resolutionX &&
         a.metadata.resolutionY == b.metadata.resolutionY;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = memfd_create("batch-image-fuzz", MFD_CLOEXEC);
  Require(fd >= 0);
  Require(size == 0 || write(fd, data, size) == ssize_t(size));
  if (!SmallEnough(data, size, fd)) {
    close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  // The rows reported ready, as they were then: top margin rows and rows 0..rows - 1.
  std::vector<uint8_t> seen;
  int32_t reported = -1, calls = 0;
  const RowsReady ready = [&](const PaddedImage& pixels, int32_t rows) {
    Require(rows >= 0 && rows <= pixels.shape.height && rows >= reported);
    Require(calls > 0 || rows == 0);
    const size_t whole = size_t(pixels.rowBytes);
    for (int32_t y = reported <= 0 ? -kMarginBefore : reported; rows > 0 && y < rows; ++y) {
      const uint8_t* row = WholeRow(pixels, y);
      seen.insert(seen.end(), row, row + whole);
    }
    if (rows == pixels.shape.height) {
      for (int32_t y = 1; y <= kMarginAfter; ++y) {
        const uint8_t* row = WholeRow(pixels, pixels.shape.height - 1 + y);
        seen.insert(seen.end(), row, row + whole);
      }
    }
    reported = rows;
    ++calls;
  };
  // Threads lent are the caller's own: the work runs as it is lent.
  const LendThreads lend = [](const std::function<void()>& work, int32_t) {
    work();
    return 1;
  };
  DecodedImage image;
  std::string error;
  const bool ok = ReadImage(path, &image, &error, &ready, &lend);
  close(fd);
  if (!ok) {
    // Small images are inflated whole, before any row is told of.
    Require(!error.empty() && calls == 0);
    return 0;
  }
  const PaddedImage& pixels = image.pixels;
  Require(CheckShape(pixels.shape, &error));
  Require(pixels.shape.channels == 3 || pixels.shape.channels == 4);
  Require(pixels.shape.depth == 8 || pixels.shape.depth == 16);
  CheckMargins(pixels);
  if (calls > 0) {
    // Every row was reported, and none changed after.
    Require(reported == pixels.shape.height);
    const size_t whole = size_t(pixels.rowBytes);
    Require(seen.size() == (size_t(pixels.shape.height) + kMarginBefore + kMarginAfter) * whole);
    for (int32_t y = -kMarginBefore; y < pixels.shape.height + kMarginAfter; ++y) {
      Require(std::memcmp(seen.data() + size_t(y + kMarginBefore) * whole, WholeRow(pixels, y),
                          whole) == 0);
    }
  }
  if (image.format == FileFormat::png) {
    std::FILE* memory = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    Require(memory != nullptr);
    DecodedImage again;
    const bool read = DecodePng(memory, &again, &error);
    std::fclose(memory);
    if (read) Require(SameImage(image, again));
  }
  return 0;
}
