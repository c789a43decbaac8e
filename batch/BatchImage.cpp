/*
 * Supplies the batch tool's pixel memory and converts rows between file samples and engine
 * samples. On the input side, AllocatePadded comes first, then each row's pixels go in at Row(y)
 * and FinishDecodedRow runs on that row; the margin rows come last, because they copy finished
 * rows whole. On the output side, AllocatePacked comes first and HostRowsToFile follows the
 * filtering. Both conversions work in place and leave no mark on the row, so each may run only
 * once per row.
 */
#include "batch/BatchImage.h"

#include <sys/mman.h>

#include <cstring>

#include "hostapi/HostSamples.h"

namespace {

// Must stay a power of two: AllocateImageMemory uses it less one as a bit mask.
constexpr size_t kLargePage = size_t(2) << 20;

// The message rounds down to whole megabytes, so a failed request for 1,000,000 bytes reads "0
// MB".
bool Allocate(size_t bytes, ImageMemory* storage, std::string* error) {
  *storage = AllocateImageMemory(bytes);
  if (!*storage) *error = "out of memory for " + std::to_string(bytes >> 20) + " MB";
  return bool(*storage);
}

// Maps the red, green and blue samples of a row of 16-bit pixels; the alpha, which the filter
// neither reads nor writes, keeps the file's value exactly.
template <typename Map>
void ColourSamples(uint8_t* row, const ImageShape& shape, Map map) {
  uint16_t* samples = reinterpret_cast<uint16_t*>(row);
  for (int32_t x = 0; x < shape.width; ++x, samples += shape.channels) {
    for (int32_t c = 0; c < 3; ++c) samples[c] = map(samples[c]);
  }
}

// Row y from its left margin on.
uint8_t* WholeRow(const PaddedImage& image, int32_t y) {
  return image.Row(y) - kMarginBefore * image.shape.PixelBytes();
}

}  // namespace

bool CheckShape(const ImageShape& shape, std::string* error) {
  if (shape.width < 1 || shape.height < 1) {
    *error = "the image has no pixels";
    return false;
  }
  if (shape.width > kMaxImageWidth || shape.height > kMaxImageHeight) {
    *error = std::to_string(shape.width) + " x " + std::to_string(shape.height) +
             " pixels is larger than the filter takes (" + std::to_string(kMaxImageWidth) +
             " pixels wide, " + std::to_string(kMaxImageHeight) + " high)";
    return false;
  }
  return true;
}

ImageMemory AllocateImageMemory(size_t bytes) {
  // One large page more, to start on a large-page boundary.
  const size_t mapped = bytes + kLargePage;
  void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return ImageMemory();
  // Rounds up to the next 2 MB boundary: a mapping at 0x7f0000001000 starts at 0x7f0000200000.
  // This skips less than one large page, which the extra page in the mapping covers.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(base) + kLargePage - 1) & ~(kLargePage - 1);
  // Only a hint, so its result is not checked: where it is refused, the memory works in small
  // pages.
  madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);
  // The deleter keeps the mapping's own base and length, since munmap has to release the whole
  // mapping and not just the aligned part.
  return ImageMemory(reinterpret_cast<uint8_t*>(start), ImageMemoryRelease{base, mapped});
}

void ImageMemoryRelease::operator()(uint8_t*) const {
  if (base != nullptr) munmap(base, bytes);
}

uint8_t* KeptMemory::Get(size_t bytes) {
  if (bytes_ < bytes) {
    // Freed before the new mapping is made, so that the two never exist together. Pointers from an
    // earlier Get end here.
    memory_.reset();  // its bytes are not kept
    memory_ = AllocateImageMemory(bytes);
    // A size of 0 after a failure makes the next Get try again.
    bytes_ = memory_ ? bytes : 0;
  }
  return memory_.get();
}

void KeptMemory::Trim(size_t most) {
  if (bytes_ <= most) return;
  memory_.reset();
  bytes_ = 0;
}

bool AllocatePadded(const ImageShape& shape, PaddedImage* image, std::string* error) {
  if (!CheckShape(shape, error)) return false;
  image->shape = shape;
  // The margins count in the stride: 100 RGB pixels of 8 bits give (100 + 10 + 11) * 3 = 363
  // bytes.
  image->rowBytes = ptrdiff_t(shape.width + kMarginBefore + kMarginAfter) * shape.PixelBytes();
  const size_t rows = size_t(shape.height) + kMarginBefore + kMarginAfter;
  return Allocate(rows * size_t(image->rowBytes), &image->storage, error);
}

bool AllocatePacked(const ImageShape& shape, PackedImage* image, std::string* error) {
  if (!CheckShape(shape, error)) return false;
  image->shape = shape;
  image->rowBytes = ptrdiff_t(shape.width) * shape.PixelBytes();
  return Allocate(size_t(shape.height) * size_t(image->rowBytes), &image->storage, error);
}

void FinishDecodedRow(const PaddedImage& image, int32_t y) {
  const ImageShape& shape = image.shape;
  uint8_t* row = image.Row(y);
  // Comes before the margins are filled, so that they receive converted samples too.
  if (shape.depth == 16) ColourSamples(row, shape, HostSampleFromFile16);
  const int32_t pixelBytes = shape.PixelBytes();
  const uint8_t* last = row + ptrdiff_t(shape.width - 1) * pixelBytes;
  for (int32_t x = 1; x <= kMarginBefore; ++x) std::memcpy(row - x * pixelBytes, row, pixelBytes);
  for (int32_t x = 1; x <= kMarginAfter; ++x) {
    std::memcpy(const_cast<uint8_t*>(last) + x * pixelBytes, last, pixelBytes);
  }
}

void FillMarginRowsAbove(const PaddedImage& image) {
  for (int32_t y = 1; y <= kMarginBefore; ++y) {
    // Copies the row with its side margins, which also fills the corners.
    std::memcpy(WholeRow(image, -y), WholeRow(image, 0), size_t(image.rowBytes));
  }
}

void FillMarginRowsBelow(const PaddedImage& image) {
  const int32_t bottom = image.shape.height - 1;
  for (int32_t y = 1; y <= kMarginAfter; ++y) {
    std::memcpy(WholeRow(image, bottom + y), WholeRow(image, bottom), size_t(image.rowBytes));
  }
}

void FillMarginRows(const PaddedImage& image) {
  FillMarginRowsAbove(image);
  FillMarginRowsBelow(image);
}

void HostRowsToFile(const PackedImage& image, int32_t first, int32_t last) {
  // Samples of depth 8 are the same in the file and in the engine.
  if (image.shape.depth != 16) return;
  for (int32_t y = first; y < last; ++y) {
    ColourSamples(image.Row(y), image.shape, FileSampleFromHost16);
  }
}
