/*
 * Drives a loaded plug-in through its calls and reports what each returns. CallSelector makes one
 * call, RunSelectors strings the calls into a run, and RunSelectorSequence repeats runs and
 * compares memory use. They share the HostRun: the plug-in leaves its requests in the record, and
 * the host serves them between calls. A non-zero result ends everything at once, without a Finish
 * call.
 */
#include "SelectorSequence.h"

#include <cstdio>
#include <cstring>

#include "DialogDismissal.h"
#include "GuardPages.h"
#include "HandleSuite.h"
#include "MemoryUse.h"

namespace {

const char* SelectorName(int16_t selector) {
  static const char* const names[] = {"About", "Parameters", "Prepare",
                                      "Start", "Continue",   "Finish"};
  return selector >= 0 && selector <= 5 ? names[selector] : "?";
}

// Calls the selector and prints its result (and the plug-in's error string when it reports one),
// on a line of its own after any progress bar.
int16_t CallSelector(PluginEntryProc entry, int16_t selector, HostRun& run, intptr_t* data) {
  // Starts at 0, so a plug-in that leaves the result alone counts as successful.
  int16_t result = 0;
  entry(selector, &run.storage.record, data, &result);
  // Ends the progress bar's line before the result is printed; clearing the flag keeps later calls
  // from adding empty lines.
  if (run.progressDrawn) {
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    run.progressDrawn = false;
  }
  std::printf("%s: %s\n", SelectorName(selector), DescribeResult(result).c_str());
  if (result == errReportString && run.storage.record.errorString) {
    // A Pascal string: the first byte is the length and the text starts at the second.
    const uint8_t* text = run.storage.record.errorString;
    std::printf(
        "error string: \"%s\"\n",
        EscapeDialogText(std::string(reinterpret_cast<const char*>(text + 1), text[0])).c_str());
  }
  std::fflush(stdout);
  return result;
}

// One run of the sequence. Returns the first non-zero result and its step.
int32_t RunSelectors(PluginEntryProc entry, HostRun& run, const char** failedStep) {
  FilterRecord& record = run.storage.record;
  intptr_t data = 0;  // the plug-in's own word, kept across the calls
  // Without the Parameters call, the plug-in has to work from the parameters handle already in the
  // record.
  if (!run.options->repeat) {
    if (int16_t result = CallSelector(entry, filterSelectorParameters, run, &data)) {
      *failedStep = "Parameters";
      return result;
    }
  }
  if (int16_t result = CallSelector(entry, filterSelectorPrepare, run, &data)) {
    *failedStep = "Prepare";
    return result;
  }
  if (int16_t result = CallSelector(entry, filterSelectorStart, run, &data)) {
    *failedStep = "Start";
    return result;
  }
  const int32_t kMaxContinueCalls = 1 << 20;
  // record is a reference, so the test sees the rectangles as the last call left them. If Start
  // leaves all three empty, Continue is not called at all.
  for (int32_t calls = 0;
       !RectIsEmpty(record.inRect) || !RectIsEmpty(record.outRect) || !RectIsEmpty(record.maskRect);
       ++calls) {
    *failedStep = "Continue";
    // Ends a run whose plug-in never empties its rectangles: 1,048,576 Continue calls are made,
    // and a request after that fails.
    if (calls == kMaxContinueCalls) {
      std::fprintf(stderr, "filterhost: the plug-in still requests areas after %d Continue calls\n",
                   int(kMaxContinueCalls));
      return paramErr;
    }
    if (int16_t result = ServeRunRequest(run)) {
      *failedStep = "a request before Continue";
      return result;
    }
    // failedStep was set to Continue at the top of the loop.
    if (int16_t result = CallSelector(entry, filterSelectorContinue, run, &data)) return result;
  }
  // Both steps work on run.buffers, so the sync has to come before the write-back, and both before
  // Finish, since no Continue follows to deal with the last output.
  if (run.options->guardPages) SyncGuardedOutData(&run.buffers);
  WriteBackOutData(&run.image, &run.buffers, run.serve);
  *failedStep = "Finish";
  // The step reads Finish even when the result is 0, so it means something only after a failure.
  return CallSelector(entry, filterSelectorFinish, run, &data);
}

}  // namespace

// Positive codes are the plug-in's own: 5 gives "5 (reported by the plug-in)". A code without a
// known name is printed as the bare number.
std::string DescribeResult(int32_t result) {
  const char* name = result > 0 ? "reported by the plug-in" : ResultCodeName(result);
  return std::to_string(result) + (name ? std::string(" (") + name + ")" : "");
}

int32_t RunSelectorSequence(PluginEntryProc entry, HostRun& run, const RecordSetup& setup,
                            const char** failedStep) {
  const int32_t runs = run.options->repeatRuns;
  MemoryUse first;
  int32_t firstHandles = 0;
  int32_t result = 0;
  for (int32_t i = 1; i <= runs && result == 0; ++i) {
    // The first run uses the record as the caller filled it. Later runs clear the storage, which
    // would lose the parameters handle, so it is saved before and put back after FillRecord.
    if (i > 1) {
      FilterRecord& record = run.storage.record;
      const Handle parameters = record.parameters;
      std::memset(&run.storage, 0, sizeof run.storage);
      FillRecord(run, setup);
      record.parameters = parameters;
      // Starts from the source again, or the second run would filter the first one's output.
      run.image.destination = run.image.source;
      run.buffers.outPending = false;
    }
    result = RunSelectors(entry, run, failedStep);
    if (i == 1) {
      // Measured after the first run, so that one-time allocations do not count as growth. One
      // handle left behind by each of 5 runs shows as 4.
      first = MeasureMemory();
      firstHandles = HandleSuiteState().live;
    }
    if (i == runs && runs > 1 && result == 0) {
      const MemoryUse last = MeasureMemory();
      std::printf(
          "repeat: %d runs; growth after the first: heap %lld bytes, private memory %lld "
          "bytes, live suite handles %d\n",
          int(runs), static_cast<long long>(last.heapBytes - first.heapBytes),
          static_cast<long long>(last.privateBytes - first.privateBytes),
          int(HandleSuiteState().live - firstHandles));
    }
  }
  // Released once after the last run, failed or not, rather than between runs.
  if (run.options->guardPages) ReleaseGuardedBuffers();
  return result;
}
