// hushgrain-sample OUT [--width W --height H --seed S --depth 8|16 --alpha 0|1]
// Writes the deterministic noisy test image in the format of OUT's extension.
#include <cstdio>
#include <string>

#include "tools/reference/SampleImage.h"
#include "tools/reference/ToolOptions.h"

namespace {

const char kUsage[] =
    "Usage: hushgrain-sample OUT [--width W] [--height H] [--seed S] [--depth 8|16] "
    "[--alpha 0|1]\n"
    "  or:  hushgrain-sample --help | --version\n"
    "  OUT is .png, .ppm or .pam; the defaults make a 960 x 640 8-bit RGB image of seed 1.\n";

}  // namespace

int main(int argc, char** argv) {
  // These codes become the keys under which the parser stores each option's text in line.values,
  // and NumberOption looks the text up by the same code.
  enum : int { kWidth = 1, kHeight, kSeed, kDepth, kAlpha };
  ToolCommandLine line;
  const int status = ParseToolCommandLine(argc, argv, "hushgrain-sample", kUsage, 1,
                                          {{"width", required_argument, nullptr, kWidth},
                                           {"height", required_argument, nullptr, kHeight},
                                           {"seed", required_argument, nullptr, kSeed},
                                           {"depth", required_argument, nullptr, kDepth},
                                           {"alpha", required_argument, nullptr, kAlpha}},
                                          false, &line);
  // A status of 0 (help or version printed) or 2 (usage error) ends the program here; only -1 lets
  // it go on.
  if (status >= 0) return status;
  SampleOptions options;
  // NumberOption writes an int32_t, so the unsigned seed takes a detour through a signed variable,
  // which starts at the default so that an absent --seed keeps it.
  int32_t seed = int32_t(options.seed), alpha = 0;
  std::string error;
  // The chain stops at the first bad option, so error holds that option's message.
  const bool valid =
      NumberOption(line, kWidth, "width", 1, kMaxImageDimension, &options.width, &error) &&
      NumberOption(line, kHeight, "height", 1, kMaxImageDimension, &options.height, &error) &&
      NumberOption(line, kSeed, "seed", 0, 2147483647, &seed, &error) &&
      NumberOption(line, kDepth, "depth", 8, 16, &options.depth, &error) &&
      NumberOption(line, kAlpha, "alpha", 0, 1, &alpha, &error);
  // The range 8..16 also admits 9 to 15: --depth 12 passes NumberOption and is refused here, with
  // valid still true, which selects the fixed message because error was not set.
  if (!valid || (options.depth != 8 && options.depth != 16)) {
    std::fprintf(stderr, "hushgrain-sample: %s\n", valid ? "--depth is 8 or 16" : error.c_str());
    return 1;
  }
  options.seed = uint32_t(seed);
  options.channels = alpha ? 4 : 3;

  ImageFile image;
  MakeSampleImage(options, &image);
  const std::string& path = line.positional[0];
  if (WriteImageFile(path, image, &error) != imageOk) {
    std::fprintf(stderr, "hushgrain-sample: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
