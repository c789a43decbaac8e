// The callbacks filterhost puts in the FilterRecord (abortProc, progressProc, advanceState,
// displayPixels) and the state of the run they serve. They take no context argument, so the run
// they serve is process-wide, as in every host: one run per process, named by SetCallbackRun.
#pragma once

#include <cstdint>
#include <string>

#include "DisplayPixels.h"
#include "HostImage.h"
#include "HostOptions.h"
#include "hostapi/HostInterface.h"

// The record with room behind it: hosts disagree on the tail, plug-ins may read into it.
struct RecordStorage {
  FilterRecord record;
  uint8_t tail[512];
};

// What the callbacks work on, and what they count for the report after the run.
struct HostRun {
  const HostOptions* options = nullptr;
  RecordStorage storage = {};
  HostImage image;
  AdvanceBuffers buffers;
  ServeSettings serve;
  int32_t abortCalls = 0;
  int32_t progressCalls = 0;
  int32_t advanceCalls = 0;
  int32_t displayPixelsCalls = 0;
  DisplayCapture display;
  bool progressDrawn = false;  // a progress bar is on stderr's last line
};

// The run the callbacks serve from now on.
void SetCallbackRun(HostRun* run);

Boolean HOST_CALLBACK HostAbort();
void HOST_CALLBACK HostProgress(int32_t done, int32_t total);
OSErr HOST_CALLBACK HostAdvanceState();
OSErr HOST_CALLBACK HostDisplayPixels(const PSPixelMap* source, const VRect* srcRect,
                                      int32_t dstRow, int32_t dstCol, void* platformContext);

// Serves the record's current request into guarded memory when asked, and traces it: for
// advanceState and for the request a host serves before each Continue call.
int16_t ServeRunRequest(HostRun& run);

// "TOP,LEFT,BOTTOM,RIGHT", as the trace and the messages print a rectangle.
std::string RectText(const Rect& r);
