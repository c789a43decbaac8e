// Images of the batch tool: the decoded input in the layout the engine reads (every row with the
// 10 pixels on the left and 11 on the right that a strip's input reaches, and 10 rows above and
// 11 below the image, all replicated from the nearest image pixel), the filtered output, and the
// metadata that travels from the input file to the output file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/FilterEngine.h"

// The engine's rectangles are 16-bit; a row's input reaches kMarginAfter pixels past the image.
constexpr int32_t kMaxImageWidth = kLargestOutputCoordinate;
constexpr int32_t kMaxImageHeight = 1 << 20;

// Memory of an image: mapped from the system in 2 MB pages where it allows them, so that a
// large image takes hundreds of page faults rather than tens of thousands.
struct ImageMemoryRelease {
  void* base = nullptr;
  size_t bytes = 0;
  void operator()(uint8_t*) const;
};
using ImageMemory = std::unique_ptr<uint8_t[], ImageMemoryRelease>;

struct ImageShape {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;  // 3 (RGB) or 4 (RGB and alpha)
  int32_t depth = 0;     // 8 or 16 bits per sample

  int32_t PixelBytes() const { return channels * depth / 8; }
};

// Samples as the engine reads them: bytes for depth 8, native 16-bit words 0..32768 for depth 16;
// the alpha of depth 16 stays in the file's range (0..65535), since the filter does not read it.
struct PaddedImage {
  ImageShape shape;
  ptrdiff_t rowBytes = 0;  // (width + 21) pixels
  ImageMemory storage;

  // Pixel (y, 0) for y = -10 .. height + 10; the row's margins lie before and after it.
  uint8_t* Row(int32_t y) const {
    return storage.get() + (y + kMarginBefore) * rowBytes + kMarginBefore * shape.PixelBytes();
  }
};

// Rows packed, in the file's sample range once filtered (0..65535 for depth 16, native order).
struct PackedImage {
  ImageShape shape;
  ptrdiff_t rowBytes = 0;
  ImageMemory storage;

  uint8_t* Row(int32_t y) const { return storage.get() + y * rowBytes; }
};

// What goes with the pixels from one file to the other, where the output format has a place.
struct ImageMetadata {
  std::vector<uint8_t> icc;   // ICC profile
  std::vector<uint8_t> exif;  // EXIF as a TIFF-structured block ("II*\0" or "MM\0*" first)
  std::string xmp;            // XMP packet
  // Resolution in pixels per inch; 0 when the file gives none.
  double resolutionX = 0;
  double resolutionY = 0;
};

// Whether the filter takes an image of this size; the reason when not.
bool CheckShape(const ImageShape& shape, std::string* error);

// Uninitialised memory in large pages where the system allows them; empty when it runs out.
ImageMemory AllocateImageMemory(size_t bytes);

// Image memory that a thread keeps from one use to the next (a band, a file's data), so that a
// batch does not have the system clear fresh pages for every use: it grows to the largest.
class KeptMemory {
 public:
  // At least `bytes`, uninitialised; null when memory runs out.
  uint8_t* Get(size_t bytes);
  // Gives the memory back when it is larger than `most` bytes.
  void Trim(size_t most);

 private:
  ImageMemory memory_;
  size_t bytes_ = 0;
};

// Allocates the padded input (uninitialised); false when the shape is too large or memory short.
bool AllocatePadded(const ImageShape& shape, PaddedImage* image, std::string* error);
bool AllocatePacked(const ImageShape& shape, PackedImage* image, std::string* error);

// After a row's image pixels are in place as file samples: 16-bit red, green and blue become
// host samples (filterhost's mapping), alpha is kept as it is, and the row's margins are filled
// from its first and last pixel.
void FinishDecodedRow(const PaddedImage& image, int32_t y);
// After every row is finished: the margin rows above and below repeat the first and last row.
void FillMarginRows(const PaddedImage& image);
// Its halves: above once the first row is finished, below once the last is.
void FillMarginRowsAbove(const PaddedImage& image);
void FillMarginRowsBelow(const PaddedImage& image);

// Host samples of rows first..last - 1 back to file samples, in place (16-bit red, green and
// blue only; the alpha is the file's already).
void HostRowsToFile(const PackedImage& image, int32_t first, int32_t last);
