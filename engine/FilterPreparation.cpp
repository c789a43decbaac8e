// Filter preparation: the settings by index, the effective radius, the kernel and the three
// response tables.
#include "engine/EngineInternal.h"

namespace {

int32_t ClampInt(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : (value > high ? high : value);
}

// Luma radius: (Size - 1) over the sampling rate, rounded half up, plus 1, kept to 1..10.
uint32_t EffectiveRadius(int32_t size, int32_t inputRate) {
  const uint32_t rate = inputRate > 0 ? uint32_t(inputRate) : 65536u;
  const uint32_t radius = (uint32_t(size - 1) * 65536u + rate / 2u) / rate + 1u;
  return radius < 1u ? 1u : (radius > 10u ? 10u : radius);
}

// Weight 256 for no change, falling linearly to 0 at a change of limit (nL).
void BuildLumaWeight(int32_t* table, int32_t limit) {
  for (int32_t i = 0; i <= 1024; ++i) {
    int32_t weight = 0;
    if (i < limit) weight = int32_t(256.0 * (1.0 - double(i) / double(limit)));
    table[1024 + i] = weight;
    table[1024 - i] = weight;
  }
}

// d * (1 - |d| / nC), truncated, for deviations below limit (nC); 0 from nC on.
void BuildChromaShift(int32_t* table, int32_t limit) {
  for (int32_t j = 0; j <= 1024; ++j) {
    int32_t shift = 0;
    if (j < limit) {
      const double q = double(j) / double(limit);
      const double s = 1.0 - q;
      const double x = s * double(j);
      shift = int32_t(x);
      table[1024 - j] = int32_t(-x);
    } else {
      table[1024 - j] = 0;
    }
    table[1024 + j] = shift;
  }
}

// 256 in the deepest shadows, b at mid grey (luma 512), 0 at luma 1024.
void BuildToneWeight(int32_t* table, int32_t b) {
  for (int32_t y = 0; y <= 1024; ++y) {
    int32_t weight;
    if (y >= 512) {
      weight = ((1024 - y) * b + 256) / 512;
    } else {
      weight = b + ((516 - y) * (256 - b) + 256) / 512;
      if (weight >= 256) weight = 256;
    }
    table[y] = weight;
  }
}

}  // namespace

int32_t GetFilterSetting(const FilterSettings& settings, int32_t index) {
  if (index < 0 || index >= kSettingCount) return 0;
  return settings.value[index];
}

void SetFilterSetting(FilterSettings& settings, int32_t index, int32_t value) {
  if (index < 0 || index >= kSettingCount) return;
  settings.value[index] = value;
}

int32_t PrepareFilter(FilterEngine& engine, const FilterSettings& settings, int32_t inputRate,
                      int32_t width) {
  // The settings may come unclamped from a file or block: the tables are built from values
  // kept to their ranges, so that no arithmetic overflows and no index leaves a table.
  const int32_t size = ClampInt(GetFilterSetting(settings, kSettingSize), 1, 100);
  const int32_t reduction = ClampInt(GetFilterSetting(settings, kSettingReduction), 0, 100);
  const int32_t midTones = ClampInt(GetFilterSetting(settings, kSettingMidTones), 0, 100);
  const int32_t colors = ClampInt(GetFilterSetting(settings, kSettingColors), 0, 100);
  ResetRowState(engine);

  const uint32_t radius = EffectiveRadius(size, inputRate);
  BuildSmoothingKernel(engine.kernel, radius);
  engine.lumaLimit = (reduction * (26 - int32_t(radius)) * 2040 + 5000) / 10000;
  engine.chromaLimit = (colors * 255 + 50) / 100;
  engine.midToneLevel = 64 * midTones / 25;
  BuildLumaWeight(engine.lumaWeight, engine.lumaLimit);
  // The products of the filtered-luma formula, at most 1024 x 256 in magnitude.
  for (int32_t e = -1024; e <= 1024; ++e) {
    engine.lumaChange[1024 + e] = e * engine.lumaWeight[1024 + e];
  }
  BuildChromaShift(engine.chromaShift, engine.chromaLimit);
  BuildToneWeight(engine.toneWeight, engine.midToneLevel);
  // At most three deviations for any nC; the vector loops' tests compare every setting.
  const int32_t nC = engine.chromaLimit;
  engine.chromaExceptionCount = 0;
  for (int32_t j = 1; j < nC; ++j) {
    if (engine.chromaShift[1024 + j] != j * (nC - j) / nC && engine.chromaExceptionCount < 4) {
      engine.chromaExceptions[engine.chromaExceptionCount++] = j;
    }
  }
  // The largest shift whose multiplier (rounded up) fits 16 bits: exact for every
  // n = j (nC - j) with j < nC (the vector loops' tests compare every setting); with nC below 3
  // every quotient is 0.
  engine.chromaMultiplier = 0;
  engine.chromaShiftBits = 0;
  if (nC >= 3) {
    auto multiplier = [nC](int32_t bits) { return ((int64_t(1) << (16 + bits)) + nC - 1) / nC; };
    while (multiplier(engine.chromaShiftBits + 1) <= 65535) ++engine.chromaShiftBits;
    engine.chromaMultiplier = int32_t(multiplier(engine.chromaShiftBits));
  }
  engine.verticalStep = width + kInputMargin;
  engine.kernels = &SelectKernels();
  engine.stripBase = 0;
  return 0;
}
