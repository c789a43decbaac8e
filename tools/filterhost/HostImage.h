// The image a filter run works on and the serving of advanceState requests: inData for any inRect
// (padded and sampled as the plug-in asks) from the source, outData for outRect, and the write-back
// of outData into the destination. Portable: reads and writes only the FilterRecord's plain fields.
#pragma once

#include <cstdint>
#include <vector>

#include "hostapi/HostInterface.h"

// Host samples, interleaved, rows width * planes * bytesPerSample apart: bytes for depth 8,
// native uint16 words 0..32768 for depth 16. The plug-in reads the source and writes the
// destination, which starts as a copy of the source.
struct HostImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t planes = 0;
  int32_t bytesPerSample = 1;
  std::vector<uint8_t> source;
  std::vector<uint8_t> destination;
};

// Fill of buffer bytes the host leaves uninitialised (outData when the filter case says not to
// copy the source, row tails): recognisable, and above 32768 as a 16-bit word.
constexpr uint8_t kUninitialisedByte = 0xA5;

// Result of a request for image areas outside the image when the plug-in asked for an error.
constexpr int16_t kErrorOnBounds = paramErr;

// Largest inData or outData buffer served, against requests for absurd rectangles.
constexpr int64_t kMaxRequestBytes = int64_t(512) << 20;

struct AdvanceBuffers {
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
  // What the outData buffer holds, as delivered, for the write-back.
  bool outPending = false;
  Rect outRect = {};
  int16_t outLoPlane = 0;
  int16_t outHiPlane = 0;
  int32_t outRowBytes = 0;
};

// Deliveries that shortchange a request, so that a plug-in's refusal of them can be tested.
enum class Shortchange : int32_t {
  kNone,
  kRect,     // inRect: the part inside the image less its last column (or row), in place
  kRows,     // inRowBytes one byte short of a row of inRect
  kNullIn,   // inData null
  kNullOut,  // outData null
};

struct ServeSettings {
  bool copySourceToDestination = true;  // from the filter case's flags
  Rect filterRect = {};                 // write-back is clipped to it
  // A host without padding: inData holds only the part of inRect inside the image. A bottom or
  // right edge past the image is cut back in place (inRect and inRowBytes change); for a top or
  // left edge before it inRect and inRowBytes stay, and the in-image pixels are packed at the
  // cut width from the buffer's start, so the rows come out skewed.
  bool inImageOnly = false;
  bool packedRows = false;  // rows without slack, the last one ending the buffer
  // A host without sampling: every request is served at full resolution, whatever inputRate.
  bool ignoreInputRate = false;
  // A host whose outData is its working image: it starts as the destination (the image as
  // filtered so far, whatever the filter case says) and is written back at its outRect clipped
  // to the image alone, not to the filter rectangle.
  bool inPlaceOutput = false;
  Shortchange shortchange = Shortchange::kNone;
};

void InitHostImage(HostImage* image, int32_t width, int32_t height, int32_t planes, int32_t depth,
                   const uint8_t* hostSamples);

bool RectIsEmpty(const Rect& rect);

// Bytes between rows of the buffers handed out: the packed row rounded up to 16, plus 16, so
// that a plug-in that ignores the row stride shows.
int32_t RequestRowBytes(int32_t width, int32_t planeCount, int32_t bytesPerSample);
// The same for settings.packedRows: the packed row alone.
int32_t RequestRowBytes(int32_t width, int32_t planeCount, int32_t bytesPerSample,
                        const ServeSettings& settings);

// Writes the pending outData back into the destination (clipped to the image and, unless
// inPlaceOutput, the filter rectangle) and forgets it.
void WriteBackOutData(HostImage* image, AdvanceBuffers* buffers, const ServeSettings& settings);

// An advanceState request: writes back the previous outData, then fills inData and outData for
// the record's current rectangles and sets the data pointers and strides. Returns 0 or an error
// (paramErr for planes or rates it cannot serve or padding it does not know, kErrorOnBounds,
// memFullErr); on an error the data pointers are null.
int16_t ServeRequest(HostImage* image, FilterRecord* record, AdvanceBuffers* buffers,
                     const ServeSettings& settings);
