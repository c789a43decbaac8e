/*
 * Provides the callbacks the plug-in invokes during a run and the request step behind
 * advanceState. Each callback finds its state through one process-wide pointer, so SetCallbackRun
 * must be called before any of them. They count their calls in HostRun, trace when asked, and can
 * simulate a user abort or a failing advanceState. ServeRunRequest wraps ServeRequest with the
 * copies to and from guarded memory.
 */
#include "HostCallbacks.h"

#include <io.h>

#include <cstdio>

#include "GuardPages.h"

namespace {

HostRun* g_run = nullptr;

}  // namespace

void SetCallbackRun(HostRun* run) { g_run = run; }

std::string RectText(const Rect& r) {
  char text[64];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", r.top, r.left, r.bottom, r.right);
  return text;
}

Boolean HOST_CALLBACK HostAbort() {
  HostRun& run = *g_run;
  ++run.abortCalls;
  // With abortAfter 3, calls 1 and 2 return 0 and the third and later ones return 1; zero or less
  // never aborts.
  const bool abort = run.options->abortAfter > 0 && run.abortCalls >= run.options->abortAfter;
  if (run.options->trace) std::printf("abortProc #%d -> %d\n", int(run.abortCalls), abort ? 1 : 0);
  return abort ? 1 : 0;
}

void HOST_CALLBACK HostProgress(int32_t done, int32_t total) {
  HostRun& run = *g_run;
  ++run.progressCalls;
  if (run.options->trace) std::printf("progressProc %d/%d\n", int(done), int(total));
  // A bar of carriage returns belongs on a terminal, not in a log.
  if (run.options->noProgressBar || run.options->trace || _isatty(_fileno(stderr)) == 0) return;
  const int32_t width = 40;
  // 30 of 120 fills 40 * 30 / 120 = 10 cells. The 64-bit product cannot overflow, and done beyond
  // total is held at a full bar.
  const int32_t filled =
      total > 0 && done > 0 ? int32_t(int64_t(width) * (done < total ? done : total) / total) : 0;
  std::fprintf(stderr, "\r[%s%s] %d/%d", std::string(size_t(filled), '#').c_str(),
               std::string(size_t(width - filled), '.').c_str(), int(done), int(total));
  std::fflush(stderr);
  run.progressDrawn = true;
}

int16_t ServeRunRequest(HostRun& run) {
  FilterRecord& r = run.storage.record;
  // The plug-in wrote into the guarded copy, so its bytes must return to buffers before
  // ServeRequest writes the pending output into the image.
  if (run.options->guardPages) SyncGuardedOutData(&run.buffers);
  const int16_t result = ServeRequest(&run.image, &r, &run.buffers, run.serve);
  // After a failure ServeRequest has nulled both data pointers, so there is nothing to place.
  if (run.options->guardPages && result == noErr) PlaceGuardedBuffers(&r, &run.buffers);
  if (run.options->trace)
    std::printf(
        "  request: inRect %s planes %d-%d rate 0x%X padding %d; outRect %s planes %d-%d -> %d\n",
        RectText(r.inRect).c_str(), r.inLoPlane, r.inHiPlane, unsigned(r.inputRate), r.inputPadding,
        RectText(r.outRect).c_str(), r.outLoPlane, r.outHiPlane, result);
  return result;
}

OSErr HOST_CALLBACK HostAdvanceState() {
  HostRun& run = *g_run;
  ++run.advanceCalls;
  if (run.options->trace) std::printf("advanceState #%d\n", int(run.advanceCalls));
  // The count was already raised, so 1 means the first call. A simulated failure returns before
  // serving, leaving the record and any pending output untouched.
  if (run.advanceCalls == run.options->failAdvanceCall) {
    if (run.options->trace) std::printf("  fails with %d\n", run.options->failAdvanceCode);
    return run.options->failAdvanceCode;
  }
  return ServeRunRequest(run);
}

OSErr HOST_CALLBACK HostDisplayPixels(const PSPixelMap* source, const VRect* srcRect,
                                      int32_t dstRow, int32_t dstCol, void* platformContext) {
  HostRun& run = *g_run;
  ++run.displayPixelsCalls;
  std::string reason;
  const OSErr result =
      DisplayPixelMap(source, srcRect, dstRow, dstCol, platformContext, &run.display, &reason);
  if (run.options->trace) {
    // srcRect may be null; the trace then prints zeros.
    const VRect s = srcRect ? *srcRect : VRect{};
    std::printf(
        "displayPixels #%d: version %d, srcRect %d,%d,%d,%d to %d,%d, context %p -> %d%s%s\n",
        int(run.displayPixelsCalls), source ? int(source->version) : -1, int(s.top), int(s.left),
        int(s.bottom), int(s.right), int(dstRow), int(dstCol), platformContext, int(result),
        reason.empty() ? "" : ": ", reason.c_str());
  }
  return result;
}
