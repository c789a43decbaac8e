// same-pixels A B: exit 0 when two image files (PNG, TIFF or JPEG, any mix) hold the same size,
// channels, depth and samples, 1 when they differ (the first difference on stderr), 2 when one
// cannot be read. The end-to-end tests compare the batch tool's files with the plug-in's.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/batch/ImageFiles.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: same-pixels A B\n", stderr);
    return 2;
  }
  DecodedImage images[2];
  for (int i = 0; i < 2; ++i) {
    std::string error;
    if (!ReadImage(argv[1 + i], &images[i], &error)) {
      std::fprintf(stderr, "same-pixels: %s: %s\n", argv[1 + i], error.c_str());
      return 2;
    }
  }
  const ImageShape& a = images[0].pixels.shape;
  const ImageShape& b = images[1].pixels.shape;
  if (a.width != b.width || a.height != b.height || a.channels != b.channels ||
      a.depth != b.depth) {
    std::fprintf(stderr, "same-pixels: %d x %d x %d at %d bits against %d x %d x %d at %d bits\n",
                 a.width, a.height, a.channels, a.depth, b.width, b.height, b.channels, b.depth);
    return 1;
  }
  const size_t rowBytes = size_t(a.width) * size_t(a.PixelBytes());
  for (int32_t y = 0; y < a.height; ++y) {
    const uint8_t* rowA = images[0].pixels.Row(y);
    const uint8_t* rowB = images[1].pixels.Row(y);
    if (std::memcmp(rowA, rowB, rowBytes) != 0) {
      size_t k = 0;
      while (rowA[k] == rowB[k]) ++k;
      std::fprintf(stderr, "same-pixels: first difference at row %d, column %d\n", int(y),
                   int(k / size_t(a.PixelBytes())));
      return 1;
    }
  }
  return 0;
}
