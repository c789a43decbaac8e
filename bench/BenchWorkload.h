// The benchmark workloads: an image in the host's layout with its replicated margins, filtered
// in strips of 32 rows as the render driver does, a preview recomputation, and the plain pass
// (read, convert, write back) that every figure is also given as a ratio to.
#pragma once

#include <cstdint>
#include <vector>

#include "engine_host/EngineStrips.h"

struct BenchImage {
  int32_t width;
  int32_t height;
  int32_t depth;                // 8 or 16
  std::vector<uint8_t> padded;  // height + 21 rows of width + 21 pixels, 3 planes
  std::vector<uint8_t> output;  // height rows of width pixels
  int32_t inRowBytes;
  int32_t outRowBytes;
  std::vector<uint8_t> workingBuffer;
  FilterRecord record;
  FilterEngine engine;
};

// A noisy gradient image with edges; deterministic.
void MakeBenchImage(BenchImage& image, int32_t width, int32_t height, int32_t depth);

// PrepareFilter for filterRect, then every strip of 32 rows through FilterStrip.
void RunMainPass(BenchImage& image, const FilterSettings& settings);

// PrepareFilter for the whole image at the sampling rate, then FilterPreviewRect (8-bit only).
void RunPreviewPass(BenchImage& image, const FilterSettings& settings, Fixed inputRate);

// Reads every pixel, converts it into a cell and back, and writes it: the floor of any pass.
void RunPlainPass(BenchImage& image);

// A checksum of the output, so that no pass can be optimised away.
uint32_t OutputChecksum(const BenchImage& image);
