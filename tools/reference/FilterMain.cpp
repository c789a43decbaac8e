// hushgrain-filter IN OUT --size N --reduction N --midtones N --colors N [--rect T,L,B,R]
// Filters an image file natively with the engine, strip by strip as a host runs the plug-in, and
// writes the result in the format of OUT's extension (.png, .ppm, .pam).
#include <cstdio>
#include <string>

#include "base/ResultCodes.h"
#include "engine/FilterEngine.h"
#include "tools/imageio/ImageIO.h"
#include "tools/reference/HostedRun.h"
#include "tools/reference/ToolOptions.h"

namespace {

const char kUsage[] =
    "Usage: hushgrain-filter IN OUT --size N --reduction N --midtones N --colors N "
    "[--rect TOP,LEFT,BOTTOM,RIGHT]\n"
    "  or:  hushgrain-filter --help | --version\n"
    "  IN and OUT are .png, .ppm or .pam.\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "hushgrain-filter: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  enum : int { kRect = 1 };
  ToolCommandLine line;
  const int status =
      ParseToolCommandLine(argc, argv, "hushgrain-filter", kUsage, 2,
                           {{"rect", required_argument, nullptr, kRect}}, true, &line);
  if (status >= 0) return status;
  const FilterSettings settings = line.settings;
  std::string error;
  const std::string& inPath = line.positional[0];
  const std::string& outPath = line.positional[1];
  if (ImageFormatFromPath(outPath) == imageFormatUnknown) {
    return Fail("cannot tell the format of " + outPath + " (use .png, .ppm or .pam)");
  }

  ImageFile file;
  if (ReadImageFile(inPath, &file, &error) != imageOk) return Fail(error);  // names the file
  // A strip's input rectangle reaches 11 pixels past the image: it must fit 16-bit coordinates.
  if (file.width > kLargestOutputCoordinate || file.height > kLargestOutputCoordinate) {
    return Fail(inPath + ": larger than " + std::to_string(kLargestOutputCoordinate) +
                " pixels in width or height");
  }
  Rect filterRect = {0, 0, int16_t(file.height), int16_t(file.width)};
  const auto rect = line.values.find(kRect);
  if (rect != line.values.end() &&
      !ParseImageRectangle(rect->second, file.width, file.height, &filterRect, &error)) {
    return Fail(error);
  }

  HostedImage image;
  image.width = file.width;
  image.height = file.height;
  image.planes = file.channels;
  image.depth = file.depth;
  image.pixels = HostBytesFromImage(file);
  const std::vector<uint8_t> before = image.pixels;
  const int32_t result = RunEngineOverImage(&image, filterRect, settings);
  if (result != 0) return Fail(result == memFullErr ? "out of memory" : "cannot filter this image");
  ImageFromHostBytes(image.pixels.data(), &file);
  if (WriteImageFile(outPath, file, &error) != imageOk) return Fail(outPath + ": " + error);

  // A summary that scripts can check: how many pixels the filter changed.
  const size_t pixelBytes = size_t(image.planes * image.depth / 8);
  size_t changed = 0;
  for (size_t p = 0; p < before.size(); p += pixelBytes) {
    for (size_t k = 0; k < pixelBytes; ++k) {
      if (before[p + k] != image.pixels[p + k]) {
        ++changed;
        break;
      }
    }
  }
  std::printf(
      "hushgrain-filter: %d x %d, %d-bit %s, rect %d,%d,%d,%d, settings %d %d %d %d: "
      "%zu of %zu pixels changed\n",
      int(file.width), int(file.height), int(file.depth), file.channels == 4 ? "RGBA" : "RGB",
      filterRect.top, filterRect.left, filterRect.bottom, filterRect.right, int(settings.value[0]),
      int(settings.value[1]), int(settings.value[2]), int(settings.value[3]), changed,
      before.size() / pixelBytes);
  return 0;
}
