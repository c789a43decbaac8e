// batch-image: a helper of the batch tool's tests, through the tool's own file code.
//   batch-image same A B [C]  exit 0 when two image files (PNG, TIFF or JPEG, any mix) hold the
//                             same size, channels, depth and samples; 1 when they differ (the
//                             first difference on stderr); 2 when one cannot be read. With C,
//                             B's alpha is compared with C's instead of A's: A is the plug-in's
//                             output from filterhost, whose 16-bit alpha went through the host
//                             range, B the batch tool's and C their input
//   batch-image convert A B [none|lzw|deflate]
//                             writes A's pixels and metadata unchanged in B's format
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "batch/ImageFiles.h"

namespace {

bool Read(const char* path, DecodedImage* image) {
  std::string error;
  if (ReadImage(path, image, &error)) return true;
  std::fprintf(stderr, "batch-image: %s: %s\n", path, error.c_str());
  return false;
}

bool SameShape(const ImageShape& a, const ImageShape& b) {
  if (a.width == b.width && a.height == b.height && a.channels == b.channels &&
      a.depth == b.depth) {
    return true;
  }
  std::fprintf(stderr, "batch-image: %d x %d x %d at %d bits against %d x %d x %d at %d bits\n",
               a.width, a.height, a.channels, a.depth, b.width, b.height, b.channels, b.depth);
  return false;
}

// alphaPath, when given, holds the alpha that B's is compared with.
int Same(const char* pathA, const char* pathB, const char* alphaPath) {
  DecodedImage images[3];
  if (!Read(pathA, &images[0]) || !Read(pathB, &images[1])) return 2;
  if (alphaPath != nullptr && !Read(alphaPath, &images[2])) return 2;
  const ImageShape& shape = images[0].pixels.shape;
  if (!SameShape(shape, images[1].pixels.shape) ||
      (alphaPath != nullptr && !SameShape(images[2].pixels.shape, shape))) {
    return 1;
  }
  const size_t sampleBytes = size_t(shape.depth / 8);
  const size_t pixelBytes = size_t(shape.PixelBytes());
  const size_t colourBytes = 3 * sampleBytes;
  for (int32_t y = 0; y < shape.height; ++y) {
    const uint8_t* rowA = images[0].pixels.Row(y);
    const uint8_t* rowB = images[1].pixels.Row(y);
    const uint8_t* rowAlpha = images[alphaPath != nullptr ? 2 : 0].pixels.Row(y);
    for (int32_t x = 0; x < shape.width; ++x) {
      const size_t at = size_t(x) * pixelBytes;
      const bool same =
          std::memcmp(rowA + at, rowB + at, colourBytes) == 0 &&
          std::memcmp(rowAlpha + at + colourBytes, rowB + at + colourBytes,
                      pixelBytes - colourBytes) == 0;
      if (!same) {
        std::fprintf(stderr, "batch-image: %s and %s differ first at row %d, column %d\n",
                     pathA, pathB, int(y), int(x));
        return 1;
      }
    }
  }
  return 0;
}

int Convert(const char* from, const char* to, const char* compression) {
  DecodedImage image;
  if (!Read(from, &image)) return 2;
  const ImageShape& shape = image.pixels.shape;
  PackedImage packed;
  std::string error;
  if (!AllocatePacked(shape, &packed, &error)) return 2;
  for (int32_t y = 0; y < shape.height; ++y) {
    std::memcpy(packed.Row(y), image.pixels.Row(y), size_t(packed.rowBytes));
  }
  HostRowsToFile(packed, 0, shape.height);
  EncodeOptions options;
  if (compression != nullptr && std::strcmp(compression, "none") == 0) {
    options.tiffCompression = TiffCompression::none;
  } else if (compression != nullptr && std::strcmp(compression, "deflate") == 0) {
    options.tiffCompression = TiffCompression::deflate;
  }
  const int fd = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || !WriteImage(fd, to, FormatFromName(to), packed, image.metadata, options, &error)) {
    std::fprintf(stderr, "batch-image: %s: %s\n", to, fd < 0 ? "cannot create" : error.c_str());
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "same") == 0) {
    return Same(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  }
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "convert") == 0) {
    return Convert(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  }
  std::fputs("usage: batch-image same A B [C] | batch-image convert A B [none|lzw|deflate]\n",
             stderr);
  return 2;
}
