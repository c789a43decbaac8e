// A deterministic noisy test image: smooth gradients, flat shapes with sharp edges, highlights,
// deep shadows and a patch of fine texture, with luminance noise and colour speckle from a
// fixed-seed generator of our own, so that every machine and library makes the same pixels.
#pragma once

#include <cstdint>

#include "tools/imageio/ImageIO.h"

struct SampleOptions {
  int32_t width = 960;
  int32_t height = 640;
  uint32_t seed = 1;
  int32_t depth = 8;     // 8 or 16
  int32_t channels = 3;  // 3, or 4 for an alpha ramp without noise
};

// Fills image (samples in the file's range for the depth).
void MakeSampleImage(const SampleOptions& options, ImageFile* image);
