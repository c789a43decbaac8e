// Test support for the engine: images, the host-side padding, a run of the engine over a whole
// image in strips as the render driver makes it, and an independent reference that computes the
// filter's definitions directly from the cells.
#pragma once

#include <cstdint>
#include <vector>

#include "engine_host/EngineStrips.h"

// Deterministic generator, the same on every platform.
struct TestRandom {
  uint64_t state;
  uint32_t Next();
  int32_t Range(int32_t low, int32_t high);  // inclusive
};

// Interleaved samples, planes per pixel, 0..255 or 0..32768.
struct TestImage {
  int32_t width;
  int32_t height;
  int32_t planes;
  int32_t depth;  // 8 or 16
  std::vector<int32_t> samples;
  int32_t& At(int32_t y, int32_t x, int32_t plane) {
    return samples[(size_t(y) * width + x) * planes + plane];
  }
  int32_t At(int32_t y, int32_t x, int32_t plane) const {
    return samples[(size_t(y) * width + x) * planes + plane];
  }
};

enum class Pattern { kNoise, kUniform, kGradient, kSteps, kSpeckle, kVerticalColourRamp };

TestImage MakeImage(int32_t width, int32_t height, int32_t planes, int32_t depth, Pattern pattern,
                    TestRandom& random);

struct RunOptions {
  Fixed inputRate = 65536;
  int32_t stripRows = 32;
  int32_t extraRowBytes = 0;  // slack at the end of every host row
  bool preview = false;       // FilterPreviewRect (8-bit only) in place of FilterStrip
};

// Filters the whole image through the public interface; the fourth plane of the output holds
// whatever the host put there before (a marker that the engine must not touch).
TestImage RunEngine(const TestImage& image, const FilterSettings& settings,
                    const RunOptions& options);

// The definitions computed directly, without running state or strips.
TestImage ReferenceFilter(const TestImage& image, const FilterSettings& settings, Fixed inputRate);

// The marker that RunEngine puts into the fourth plane of the output.
int32_t TransparencyMarker(int32_t y, int32_t x, int32_t depth);
