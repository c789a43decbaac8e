// The FilterRecord as filterhost fills it before a run: the image's size, planes and mode, the
// filter rectangle and case, colours, resolution, an sRGB monitor, the callbacks and suites the
// options leave in, padding and sampling support, and the depth.
#pragma once

#include <cstdint>

#include "HostCallbacks.h"
#include "hostapi/HostInterface.h"
#include "tools/imageio/ImageIO.h"

// What the record is filled from besides the run's options; it outlives the run.
struct RecordSetup {
  const ImageFile* input = nullptr;
  Rect filterRect = {};
  int16_t filterCase = 0;
  PlatformData* platform = nullptr;
  HandleProcs* handleProcs = nullptr;  // offered unless --no-handle-procs
  uint8_t* errorString = nullptr;      // 256 bytes for a Pascal string
};

// Fills run.storage.record, which is zero before. Nothing after depth is set.
void FillRecord(HostRun& run, const RecordSetup& setup);
