// filterhost's displayPixels: draws what a plug-in shows through the host (its preview) into the
// device context it hands over, and keeps a copy of the last drawing, so that tests and users can
// see it without a screen.
#pragma once

#include <cstdint>
#include <string>

#include "tools/imageio/ImageIO.h"
#include "hostapi/HostInterface.h"

// The last drawing: the source rectangle's pixels as 8-bit RGB, and where they went.
struct DisplayCapture {
  int32_t drawings = 0;
  ImageFile image;
  int32_t dstRow = 0;
  int32_t dstCol = 0;
};

// Checks a request as a host does before it reads the map: a pixel map of version 1 or later in
// RGB mode with interleaved 8-bit samples (planeBytes 1, colBytes at least 3), a base address,
// rows at least as long as the bounds' pixels, a non-empty srcRect inside the bounds, and a device
// context. Returns noErr, or filterBadParameters with the reason.
OSErr CheckPixelMap(const PSPixelMap* map, const VRect* srcRect, const void* platformContext,
                    std::string* reason);

// Draws srcRect of the map with its top-left pixel at (dstRow, dstCol) of the device context
// (an HDC), red, green and blue from planes 0, 1 and 2, and records it in `capture`. A request
// that CheckPixelMap refuses draws and records nothing. The masks and the colour matrix are not
// used.
OSErr DisplayPixelMap(const PSPixelMap* map, const VRect* srcRect, int32_t dstRow, int32_t dstCol,
                      void* platformContext, DisplayCapture* capture, std::string* reason);
