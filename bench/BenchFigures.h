// The figures that both benchmark programs print: their names, workloads and settings.
#pragma once

#include <cstdint>

#include "engine_host/EngineStrips.h"

struct BenchFigure {
  const char* name;
  int32_t width;
  int32_t height;
  int32_t depth;
  bool preview;
  FilterSettings settings;
  Fixed inputRate;  // the preview's reduction factor as 16.16; 65536 for the main run
};

// Reduction and Colors non-zero, Mid Tones 30.
constexpr BenchFigure kBenchFigures[] = {
    {"main/8bit/size1", 4000, 3000, 8, false, {{1, 50, 30, 50}}, 65536},
    {"main/8bit/size4", 4000, 3000, 8, false, {{4, 50, 30, 50}}, 65536},
    {"main/8bit/size10", 4000, 3000, 8, false, {{10, 50, 30, 50}}, 65536},
    {"main/16bit/size1", 4000, 3000, 16, false, {{1, 50, 30, 50}}, 65536},
    {"main/16bit/size4", 4000, 3000, 16, false, {{4, 50, 30, 50}}, 65536},
    {"main/16bit/size10", 4000, 3000, 16, false, {{10, 50, 30, 50}}, 65536},
    // A proxy at full resolution (radius 10, the slowest case) and of a 1320 x 880 document
    // (reduction 4: radius 3).
    {"preview/330x220/size10", 330, 220, 8, true, {{10, 50, 30, 50}}, 65536},
    {"preview/330x220/size10/rate4", 330, 220, 8, true, {{10, 50, 30, 50}}, 4 * 65536},
};
