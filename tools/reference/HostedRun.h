// Runs the engine over an image held in memory the way a host's render driver and the plug-in's
// strip loop do together: the reference that the plug-in under a host must match byte for byte.
#pragma once

#include <cstdint>
#include <vector>

#include "hostapi/HostInterface.h"
#include "params/ParameterRecord.h"

// An image in memory, as the tools hold it for a run of the engine.
struct HostedImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t planes = 0;           // 3 (RGB) or 4 (RGB with transparency)
  int32_t depth = 0;            // 8: byte samples; 16: native uint16 samples 0..32768
  std::vector<uint8_t> pixels;  // rows top to bottom, planes interleaved, no row padding
};

// Filters filterRect of image in place with the settings: the engine is prepared once for
// filterRect at inputRate 1.0, then strips of kStripRows rows go top to bottom, each with inData
// for the grown input rectangle (areas outside the image replicate the nearest image pixel, read
// from the unfiltered image) and outData initialised from the image. Pixels outside filterRect,
// and every plane beyond the third, keep their values. Returns 0, memFullErr when memory runs out,
// or paramErr for an image larger than kLargestOutputCoordinate pixels either way or a filterRect
// outside it.
int32_t RunEngineOverImage(HostedImage* image, const Rect& filterRect,
                           const FilterSettings& settings);
