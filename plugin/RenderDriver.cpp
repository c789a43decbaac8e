#include "plugin/RenderDriver.h"

#include <cstdint>

#include "engine_host/EngineStrips.h"
#include "host/HostHandles.h"
#include "host/PluginServices.h"
#include "host/StripDelivery.h"
#include "params/ParameterRecord.h"
#include "params_win/ParametersStep.h"
#include "ui/ParameterDialog.h"

namespace {

void SetEmpty(Rect& rect) { rect = Rect{0, 0, 0, 0}; }

// A rectangle whose strips' input would leave the host's 16-bit coordinates cannot be requested.
bool InputRectFits(const Rect& filterRect) {
  return filterRect.top >= kSmallestOutputCoordinate &&
         filterRect.left >= kSmallestOutputCoordinate &&
         filterRect.bottom <= kLargestOutputCoordinate &&
         filterRect.right <= kLargestOutputCoordinate;
}

int32_t AllocateWorkingBuffer(FilterRecord* record) {
  HostHandle& workingBuffer = ThePluginState().workingBuffer;
  int32_t size = WorkingBufferSize(*record);
  if (size == 0) size = 1;
  workingBuffer = NewHostHandle(record, size);
  if (workingBuffer == nullptr) return memFullErr;
  void* memory = LockHostHandle(record, workingBuffer, true);
  if (memory == nullptr) {
    DisposeHostHandle(record, workingBuffer);
    workingBuffer = nullptr;
    return memPCErr;
  }
  LayoutWorkingBuffer(PluginEngine(), *record, memory);
  return 0;
}

void ReleaseWorkingBuffer(FilterRecord* record) {
  HostHandle& workingBuffer = ThePluginState().workingBuffer;
  if (workingBuffer != nullptr) DisposeHostHandle(record, workingBuffer);
  workingBuffer = nullptr;
}

// Start's steps in their order, up to the first that fails; the caller cleans up after all of them.
int32_t StartSteps(FilterRecord* record) {
  if (!ImageModeSupported(*record)) return filterBadMode;
  if (const int32_t result = LoadCurrentFromHost(record)) return result;
  if (!InputRectFits(record->filterRect)) return paramErr;
  if (const int32_t result = AllocateWorkingBuffer(record)) return result;
  if (ShowDialogRequested() != 0) {
    // Without displayPixels the warning has been shown and the run ends.
    if (!RequireDisplayPixels(record->displayPixels)) return kStepEnded;
    if (const int32_t result = RunParameterDialog(record)) return result;
    SetShowDialog(0);
    // The user confirmed these settings and the run goes on with them: a block or a last-used
    // settings file that cannot be written does not stop the filter.
    StoreCurrentToHost(record);
  }
  record->inputRate = record->maskRate = kFixedOne;
  const int32_t prepared =
      PrepareFilter(PluginEngine(), CurrentParameterSet().settings, *record, record->filterRect);
  if (prepared != 0) return prepared;
  return RunStrips(record);
}

}  // namespace

int32_t RunStrips(FilterRecord* record) {
  const int32_t top = record->filterRect.top;
  const int32_t bottom = record->filterRect.bottom;
  const int32_t total = bottom - top;

  record->outRect.left = record->inRect.left = record->filterRect.left;
  record->outRect.right = record->inRect.right = record->filterRect.right;
  record->outLoPlane = record->inLoPlane = 0;
  record->outHiPlane = record->inHiPlane = int16_t(record->planes - 1);
  record->inputPadding = record->outputPadding = plugInWantsEdgeReplication;
  const bool floatingMask = record->haveMask && record->isFloating;
  if (floatingMask) SetEmpty(record->maskRect);
  record->inputRate = record->maskRate = kFixedOne;
  if (floatingMask) record->maskPadding = plugInWantsEdgeReplication;

  record->outRect.top = record->outRect.bottom = int16_t(top);
  int32_t y = top;
  int32_t result = 0;
  for (;;) {
    if (record->progressProc != nullptr) record->progressProc(y - top, total);
    if (record->abortProc != nullptr) {
      const Boolean aborted = record->abortProc();
      if (aborted != 0) {
        result = aborted;
        break;
      }
    }
    record->outRect.top = record->outRect.bottom;
    y = StripBottom(y, bottom);
    record->outRect.bottom = int16_t(y);
    GrowInputRect(*record);
    // A host that cannot pad is asked for the part inside the image; the engine replicates
    // the edges. Nothing is read until the delivery is known to be what was asked.
    if (record->supportsPadding == 0) record->inRect = InImagePart(*record, record->inRect);
    const Rect askedIn = record->inRect;
    const Rect askedOut = record->outRect;
    result = record->advanceState();
    if (result == 0) result = CheckStripDelivery(*record, askedIn, askedOut);
    if (result != 0) break;
    FilterStrip(PluginEngine(), *record);
    if (y == bottom) break;
  }
  SetEmpty(record->inRect);
  SetEmpty(record->outRect);
  return result;
}

bool ImageModeSupported(const FilterRecord& record) {
  if (record.planes < 3) return false;
  // The engine takes its sample size from depth: a depth that contradicts the mode would have
  // the samples read at the wrong size.
  if (record.imageMode == plugInModeRGBColor) return record.depth != 16;
  if (record.imageMode == plugInModeRGB48) return record.depth == 16 || record.depth == 0;
  return false;
}

int32_t StartStep(FilterRecord* record) {
  // Without advanceState the warning has been shown and nothing is done.
  const int32_t result =
      RequireAdvanceState(record->advanceState) ? StartSteps(record) : int32_t(kStepEnded);
  ReleaseWorkingBuffer(record);
  SetEmpty(record->inRect);
  SetEmpty(record->outRect);
  // A host that signs itself MFI1 does not take the parameters handle over: the plug-in disposes
  // of it after every Start, whatever the result.
  if (record->hostSig == kHostSigMFI1 && record->parameters != nullptr) {
    DisposeHostHandle(record, record->parameters);
    record->parameters = nullptr;
  }
  return result;
}

// Start filters the whole rectangle, so Continue always comes after it: there is no working
// buffer and there are no tables, and nothing is left to filter.
int32_t ContinueStep(FilterRecord* record) {
  SetEmpty(record->inRect);
  SetEmpty(record->outRect);
  return 0;
}
