// Images in memory through the engine, in bands on several threads as the batch tool filters a
// file: 8- or 16-bit samples (16-bit in the file range 0..65535), RGB or RGB and alpha, with rows,
// pixels and samples anywhere in memory. The result equals the batch tool's for the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "params/ParameterRecord.h"

// Sample c of pixel (y, x) lies at data + y * rowBytes + x * pixelBytes + c * sampleBytes.
struct ArrayImage {
  uint8_t* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;  // 3 or 4; the fourth passes through as the plug-in's fourth plane
  int32_t depth = 0;     // 8 or 16
  ptrdiff_t rowBytes = 0;
  ptrdiff_t pixelBytes = 0;
  ptrdiff_t sampleBytes = 0;
};

// Filters input into output on `threads` threads: output, of input's channels and depth, receives
// the filtered pixels from row `top` and column `left` of input on, input being the whole image
// (beyond it its edge pixels repeat). Output may share input's memory. False, with the reason,
// when memory runs out.
bool FilterArrayImage(const ArrayImage& input, const ArrayImage& output, int32_t top, int32_t left,
                      const FilterSettings& settings, int32_t threads, std::string* error);

// How many rows and columns a filtered pixel reaches into its input on each side under these
// settings: every output pixel depends only on the input pixels at most this far away.
int32_t DependencyRadius(const FilterSettings& settings);
