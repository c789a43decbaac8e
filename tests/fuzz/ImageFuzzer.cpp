// Fuzz target: any bytes as an image file. The decoder must stay within its input, refuse with a
// message what it cannot read, and an image it accepts must be consistent and survive being
// written and read back in each format that holds it.

#include "tools/imageio/ImageIO.h"
#include "tests/fuzz/Require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A PNG's decoder sizes its output by the header, as it must: headers of images with more
  // than 2^20 pixels are sound but only slow the search down.
  if (size >= 24 && data[0] == 0x89 &&
      uint64_t((data[16] << 24) | (data[17] << 16) | (data[18] << 8) | data[19]) *
              uint32_t((data[20] << 24) | (data[21] << 16) | (data[22] << 8) | data[23]) >
          (uint64_t(1) << 20))
    return 0;
  ImageFile image;
  std::string error;
  const int32_t result = DecodeImage(data, size, &image, &error);
  if (result != imageOk) {
    Require(!error.empty());
    return 0;
  }
  Require(ValidateImage(image, &error) == imageOk);
  // Large images are checked for consistency only: re-encoding them would slow the search.
  if (image.samples.size() > (size_t(1) << 16)) return 0;
  for (ImageFormat format : {imageFormatPNG, imageFormatPPM, imageFormatPAM}) {
    if (format == imageFormatPPM && image.channels == 4) continue;
    std::vector<uint8_t> bytes;
    Require(EncodeImage(image, format, &bytes, &error) == imageOk);
    ImageFile again;
    Require(DecodeImage(bytes.data(), bytes.size(), &again, &error) == imageOk);
    Require(again.width == image.width && again.height == image.height &&
            again.channels == image.channels && again.depth == image.depth &&
            again.samples == image.samples);
  }
  return 0;
}
