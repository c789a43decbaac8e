/*
 * Loads a filter module, acts as its host through one FilterRecord and carries the pixels from the
 * input file to the output file. The commands pick a PiPL and find its entry point; for a run,
 * FillRecord sets up the record, RunRepeatedly refreshes it between repeats, and RunSelectors
 * calls the selectors in order. Areas that the plug-in asks for, by leaving rectangles in the
 * record or by calling advanceState, are served in one place, Serve. The callbacks reach the run
 * through g_run, which has to be set before the plug-in is entered.
 */
#include "FilterRun.h"

#include <windows.h>
// After <windows.h>, which it needs.
#include <commctrl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "DialogDismissal.h"
#include "DisplayPixels.h"
#include "GuardPages.h"
#include "HandleSuite.h"
#include "HostImage.h"
#include "tools/imageio/ImageIO.h"
#include "PiplParser.h"
#include "PluginModule.h"

namespace {

using PluginEntryProc = void(HOST_CALLBACK*)(int16_t selector, void* record, intptr_t* data,
                                             int16_t* result);

// A host calls the entry point that the code property of its own machine names.
#if defined(__x86_64__)
constexpr const char kCodeProperty[] = "8664";
// Null when the PiPL names no entry point for this machine. The result points into info, so info
// has to outlive it.
const std::string* EntryPointName(const PiplInfo& info) {
  return info.hasEntryX64 ? &info.entryX64 : nullptr;
}
#else
constexpr const char kCodeProperty[] = "wx86";
const std::string* EntryPointName(const PiplInfo& info) {
  return info.hasEntryX86 ? &info.entryX86 : nullptr;
}
#endif

// The record with room behind it: hosts disagree on the tail, plug-ins may read into it.
struct RecordStorage {
  FilterRecord record;
  // Zero at the start of each run, since RunRepeatedly clears the whole storage and not just the
  // record.
  uint8_t tail[512];
};

// What the callbacks work on. They take no context argument, so the run they serve is
// process-wide, as in every host; one run per process.
struct HostRun {
  const HostOptions* options = nullptr;
  RecordStorage storage = {};
  HostImage image;
  AdvanceBuffers buffers;
  ServeSettings serve;
  // The four counters run on across repeats and are not reset between them, so abortAfter and
  // failAdvanceCall count calls over the whole command, not within one run.
  int32_t abortCalls = 0;
  int32_t progressCalls = 0;
  int32_t advanceCalls = 0;
  int32_t displayPixelsCalls = 0;
  DisplayCapture display;
  // Set while a progress bar stands on an unfinished terminal line; CallSelector ends that line
  // before it prints its own.
  bool progressDrawn = false;
};

// Set by RunFilterCommand to its static run. It stays null for the About command, whose record is
// zero except for platformData and so offers no callbacks.
HostRun* g_run = nullptr;

const char* SelectorName(int16_t selector) {
  static const char* const names[] = {"About", "Parameters", "Prepare",
                                      "Start", "Continue",   "Finish"};
  return selector >= 0 && selector <= 5 ? names[selector] : "?";
}

// The order is top, left, bottom, right: an area 100 wide and 50 high at the origin reads
// 0,0,50,100.
std::string RectText(const Rect& r) {
  char text[64];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d", r.top, r.left, r.bottom, r.right);
  return text;
}

Boolean HOST_CALLBACK HostAbort() {
  HostRun& run = *g_run;
  ++run.abortCalls;
  // Once reached, the abort persists: with abortAfter 3, calls 1 and 2 answer 0 and call 3 and
  // later ones answer 1. An abortAfter of 0 never aborts.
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
  // Clamping done to total keeps width - filled from going negative, which would turn into a huge
  // string length. 25 of 100 gives 40 * 25 / 100 = 10 marks; a total of 0 gives an empty bar
  // instead of a division by zero.
  const int32_t filled =
      total > 0 && done > 0 ? int32_t(int64_t(width) * (done < total ? done : total) / total) : 0;
  std::fprintf(stderr, "\r[%s%s] %d/%d", std::string(size_t(filled), '#').c_str(),
               std::string(size_t(width - filled), '.').c_str(), int(done), int(total));
  std::fflush(stderr);
  run.progressDrawn = true;
}

// Answers whatever areas the record requests at this moment, for the Continue loop as well as for
// advanceState. With guard pages the order matters: the guarded output is synchronised before
// ServeRequest works on the buffers, and new guarded buffers are placed only after a request that
// succeeded.
int16_t Serve(HostRun& run) {
  FilterRecord& r = run.storage.record;
  if (run.options->guardPages) SyncGuardedOutData(&run.buffers);
  const int16_t result = ServeRequest(&run.image, &r, &run.buffers, run.serve);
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
  // The counter is already 1 on the first call, so a failAdvanceCall of 0 matches none. Only the
  // matching call fails, without its request being served; later calls are served as usual.
  if (run.advanceCalls == run.options->failAdvanceCall) {
    if (run.options->trace) std::printf("  fails with %d\n", run.options->failAdvanceCode);
    return run.options->failAdvanceCode;
  }
  return Serve(run);
}

OSErr HOST_CALLBACK HostDisplayPixels(const PSPixelMap* source, const VRect* srcRect,
                                      int32_t dstRow, int32_t dstCol, void* platformContext) {
  HostRun& run = *g_run;
  ++run.displayPixelsCalls;
  std::string reason;
  const OSErr result =
      DisplayPixelMap(source, srcRect, dstRow, dstCol, platformContext, &run.display, &reason);
  if (run.options->trace) {
    // Refused requests are traced as well, so a null rectangle or map must not be read here: they
    // print as 0,0,0,0 and version -1.
    const VRect s = srcRect ? *srcRect : VRect{};
    std::printf(
        "displayPixels #%d: version %d, srcRect %d,%d,%d,%d to %d,%d, context %p -> %d%s%s\n",
        int(run.displayPixelsCalls), source ? int(source->version) : -1, int(s.top), int(s.left),
        int(s.bottom), int(s.right), int(dstRow), int(dstCol), platformContext, int(result),
        reason.empty() ? "" : ": ", reason.c_str());
  }
  return result;
}

// --capture-display: the last drawing, or a note that there was none (FILE is then left alone).
int WriteDisplayCapture(const HostRun& run, const std::string& path) {
  // A plug-in that draws nothing is no failure, so the status stays 0.
  if (run.display.drawings == 0) {
    std::printf("display: nothing drawn; %s is not written\n", path.c_str());
    return 0;
  }
  std::string error;
  if (WriteImageFile(path, run.display.image, &error) != imageOk) {
    std::fprintf(stderr, "filterhost: %s\n", error.c_str());
    return 2;
  }
  std::printf("display: %d x %d at %d,%d captured to %s\n", int(run.display.image.width),
              int(run.display.image.height), int(run.display.dstRow), int(run.display.dstCol),
              path.c_str());
  return 0;
}

// Installed by the three commands below before they load the module. It flushes stdout first, so
// that the trace leading up to the crash comes out ahead of the report. ExitProcess does not
// return; the return statement only satisfies the signature.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
  std::fflush(stdout);
  std::fprintf(stderr, "\nfilterhost: the run crashed: exception 0x%08lX at %p\n",
               static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
               info->ExceptionRecord->ExceptionAddress);
  std::fflush(stderr);
  ExitProcess(3);
  return EXCEPTION_EXECUTE_HANDLER;
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// filterhost's own top-level window for platformData; null where none can be made (Wine without
// an X display).
HWND CreateHostWindow() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = HostWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "filterhost";
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  RegisterClassA(&windowClass);
  HWND window =
      CreateWindowExA(0, "filterhost", "filterhost", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, 320, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
  // Shown without being activated, so the window does not take the focus from the one in use.
  if (window) ShowWindow(window, SW_SHOWNOACTIVATE);
  return window;
}

// A host process registers the system's common controls (the trackbars among them) before it
// loads a plug-in; --no-common-controls leaves them out, as some hosts do. The library is loaded
// only here, so that without the option filterhost never has it in the process.
void RegisterCommonControls(const HostOptions& options) {
  if (options.noCommonControls) return;
  using InitProc = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  // The library is not freed again, so the control classes stay available to the plug-in.
  HMODULE library = LoadLibraryA("comctl32.dll");
  auto init = library ? reinterpret_cast<InitProc>(reinterpret_cast<void*>(
                            GetProcAddress(library, "InitCommonControlsEx")))
                      : nullptr;
  const INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
  // Failure is only a note: a plug-in that does not use these controls can still run.
  if (init == nullptr || !init(&controls))
    std::fprintf(stderr, "filterhost: note: the common controls could not be registered\n");
}

PiplStepping Stepping(const HostOptions& options) {
  return options.piplUnrounded ? PiplStepping::kAsStored : PiplStepping::kRoundedUp;
}

// The PiPL a host would use: the first filter PiPL that parses and names an entry point for this
// host's machine.
int32_t FindFilterPipl(const PluginModule& plugin, PiplStepping stepping, PiplInfo* info,
                       std::string* error) {
  if (plugin.pipls.empty()) {
    *error = "the module has no PiPL resource";
    return 2;
  }
  std::string firstError;
  for (const PiplResource& resource : plugin.pipls) {
    std::string parseError;
    // Each attempt parses into the same info, so its contents mean something to the caller only
    // when the function returns 0.
    if (ParsePipl(resource.bytes.data(), resource.bytes.size(), stepping, info, &parseError) !=
        noErr) {
      // Only the first parse error is kept, and it wins over the general message. If the first
      // PiPL is malformed and the second describes something other than a filter, the caller sees
      // the error of the first.
      if (firstError.empty()) firstError = "PiPL " + resource.name + ": " + parseError;
      continue;
    }
    // A PiPL without a kind property is taken for a filter; one with another kind, or without an
    // entry point for this machine, is passed over.
    if ((!info->hasKind || info->kind == kPiplKindFilter) && EntryPointName(*info)) return 0;
  }
  *error = firstError.empty()
               ? std::string("no PiPL describes a filter with a ") + kCodeProperty + " entry point"
               : firstError;
  return 2;
}

int16_t CallSelector(PluginEntryProc entry, int16_t selector, HostRun& run, intptr_t* data) {
  // Starts at 0, so a plug-in that never writes its result counts as successful.
  int16_t result = 0;
  entry(selector, &run.storage.record, data, &result);
  if (run.progressDrawn) {
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    run.progressDrawn = false;
  }
  std::printf("%s: %s\n", SelectorName(selector), DescribeResult(result).c_str());
  // The error string is a Pascal string: byte 0 is the length and the text follows. With text[0]
  // equal to 5, bytes 1 to 5 are printed, and no closing zero is needed.
  if (result == errReportString && run.storage.record.errorString) {
    const uint8_t* text = run.storage.record.errorString;
    std::printf(
        "error string: \"%s\"\n",
        EscapeDialogText(std::string(reinterpret_cast<const char*>(text + 1), text[0])).c_str());
  }
  std::fflush(stdout);
  return result;
}

// Sets the host's fields and relies on the rest of the storage being zero, as it is in a new
// HostRun and after the memset in RunRepeatedly. It leaves the parameters field alone, so callers
// set that after this call. The record keeps the platform, handleProcs and errorString pointers,
// so what they point to has to outlive the run.
void FillRecord(HostRun& run, const ImageFile& input, const Rect& filterRect, int16_t filterCase,
                PlatformData* platform, HandleProcs* handleProcs, uint8_t* errorString) {
  const HostOptions& o = *run.options;
  FilterRecord& r = run.storage.record;
  const int16_t planes = int16_t(input.channels);
  r.serialNumber = 1;
  r.abortProc = o.noAbortProc ? nullptr : HostAbort;
  r.progressProc = o.noProgressProc ? nullptr : HostProgress;
  // The vertical extent comes first, as in a Rect.
  r.imageSize = {int16_t(input.height), int16_t(input.width)};
  r.planes = planes;
  r.filterRect = filterRect;
  r.background = {0xFFFF, 0xFFFF, 0xFFFF};
  r.foreground = {0, 0, 0};
  r.maxSpace = o.maxSpace;
  r.bufferSpace = o.maxSpace;
  std::memset(r.backColor, 0xFF, 3);
  r.hostSig = o.hostSig;
  r.imageMode = input.depth == 16 ? plugInModeRGB48 : plugInModeRGBColor;
  r.imageHRes = r.imageVRes = 72 * kFixedOne;
  r.wholeSize = r.imageSize;
  // sRGB: gamma 2.2, its primaries and a D65 white point.
  auto fixed = [](double value) { return Fixed(value * kFixedOne + 0.5); };
  r.monitor = {fixed(2.2),  fixed(0.64), fixed(0.33),   fixed(0.30),   fixed(0.60),
               fixed(0.15), fixed(0.06), fixed(0.3127), fixed(0.3290), fixed(1.0)};
  r.platformData = platform;
  r.displayPixels = o.noDisplayPixels ? nullptr : HostDisplayPixels;
  r.handleProcs = o.noHandleProcs ? nullptr : handleProcs;
  r.filterCase = filterCase;
  r.dummyPlaneValue = -1;
  r.advanceState = o.noAdvanceState ? nullptr : HostAdvanceState;
  r.supportsPadding = o.noPadding ? 0 : 1;
  r.inputPadding = r.outputPadding = r.maskPadding = plugInDoesNotWantPadding;
  r.samplingSupport = o.noSampling ? 0 : 1;  // none, or integral
  r.inputRate = r.maskRate = kFixedOne;
  // A layer with transparency for RGBA, a flat image for RGB.
  const bool layer = planes == 4;
  // The three groups add up to the plane count: RGBA is 3 layer planes, 1 transparency mask and 0
  // others, RGB is 0, 0 and 3.
  r.inLayerPlanes = r.outLayerPlanes = r.absLayerPlanes = layer ? 3 : 0;
  r.inTransparencyMask = r.outTransparencyMask = r.absTransparencyMask = layer ? 1 : 0;
  r.inNonLayerPlanes = r.outNonLayerPlanes = r.absNonLayerPlanes = layer ? 0 : 3;
  // Bytes per sample. A 16-bit RGBA image has 2, hence 8 bytes from pixel to pixel and 2 from
  // plane to plane; an 8-bit RGB image has 3 and 1.
  const int32_t bps = input.depth / 8;
  r.inColumnBytes = r.outColumnBytes = planes * bps;
  r.inPlaneBytes = r.outPlaneBytes = bps;
  // The whole image is presented as a single tile.
  r.inTileHeight = r.outTileHeight = r.absTileHeight = r.maskTileHeight = int16_t(input.height);
  r.inTileWidth = r.outTileWidth = r.absTileWidth = r.maskTileWidth = int16_t(input.width);
  r.errorString = errorString;
  // The option changes only the depth that the plug-in is told; the image mode and the byte steps
  // above still follow the file.
  r.depth = o.hasDepth ? o.depth : input.depth;
}

// Parameters (unless repeating), Prepare, Start, Continue while anything is requested, Finish;
// each only after the one before ended with 0. Returns the first non-zero result and its step.
int32_t RunSelectors(PluginEntryProc entry, HostRun& run, const char** failedStep) {
  FilterRecord& record = run.storage.record;
  intptr_t data = 0;  // the plug-in's own word, kept across the calls
  // Without the Parameters call the plug-in works from record.parameters as it stands: the handle
  // loaded from the parameters file or left by the run before, or null.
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
  // The plug-in ends the loop by emptying all three rectangles. The test comes before the first
  // Continue, so a filter that did its work during Start through advanceState goes straight to
  // Finish.
  for (int32_t calls = 0;
       !RectIsEmpty(record.inRect) || !RectIsEmpty(record.outRect) || !RectIsEmpty(record.maskRect);
       ++calls) {
    *failedStep = "Continue";
    // Ends a run whose plug-in never empties its rectangles: after 1,048,576 Continue calls the
    // result is paramErr.
    if (calls == kMaxContinueCalls) {
      std::fprintf(stderr, "filterhost: the plug-in still requests areas after %d Continue calls\n",
                   int(kMaxContinueCalls));
      return paramErr;
    }
    // The areas are served before the plug-in is called, since Continue works on the data they
    // bring. If that fails, neither Continue nor Finish is called.
    if (int16_t result = Serve(run)) {
      *failedStep = "a request before Continue";
      return result;
    }
    // failedStep already reads Continue, set at the top of this round.
    if (int16_t result = CallSelector(entry, filterSelectorContinue, run, &data)) return result;
  }
  // No Serve follows the last Continue, so the output it left in the buffers is taken into the
  // destination here, before Finish. A run that failed earlier never gets this far.
  if (run.options->guardPages) SyncGuardedOutData(&run.buffers);
  WriteBackOutData(&run.image, &run.buffers, run.serve);
  *failedStep = "Finish";
  return CallSelector(entry, filterSelectorFinish, run, &data);
}

// The bytes of all blocks in use on all of the process's heaps (global memory, the C runtime's
// and the system's), and the committed private memory beside them: what a leak makes grow.
struct MemoryUse {
  int64_t heapBytes = 0;
  int64_t privateBytes = 0;
};

// Heap blocks lie in private memory themselves, so the two figures overlap and are to be compared
// over time, not added. The first follows single blocks, the second whole regions, including those
// allocated outside any heap.
MemoryUse MeasureMemory() {
  MemoryUse use;
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  // GetProcessHeaps returns the number of heaps even when it exceeds the array, hence the second
  // bound.
  for (DWORD i = 0; i < count && i < 256; ++i) {
    // The lock keeps other threads from changing the heap during the walk. A heap that cannot be
    // locked is left out of the sum.
    if (!HeapLock(heaps[i])) continue;
    // HeapWalk begins at the first block when the entry's lpData is null, so each heap needs a
    // cleared entry.
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) use.heapBytes += int64_t(entry.cbData);
    }
    HeapUnlock(heaps[i]);
  }
  MEMORY_BASIC_INFORMATION region;
  // Steps from region to region through the address space, each time to the end of the one just
  // read, until VirtualQuery fails beyond the last.
  for (const uint8_t* at = nullptr;
       VirtualQuery(at, &region, sizeof region) == sizeof region;
       at = static_cast<const uint8_t*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
      use.privateBytes += int64_t(region.RegionSize);
    // A region of size 0 would not move the walk forward and would repeat it forever.
    if (region.RegionSize == 0) break;
  }
  return use;
}

// The selector sequence options.repeatRuns times, each on the source image and a record filled
// afresh, with the parameters handle the runs before left (as a host repeating the filter keeps
// it). With more than one run, reports the growth of the private bytes and of the suite's live
// handles from the end of the first run to the end of the last. Stops at the first failing run.
int32_t RunRepeatedly(PluginEntryProc entry, HostRun& run, const ImageFile& input,
                      const Rect& filterRect, int16_t filterCase, PlatformData* platform,
                      HandleProcs* handleProcs, uint8_t* errorString, const char** failedStep) {
  const int32_t runs = run.options->repeatRuns;
  MemoryUse first;
  int32_t firstHandles = 0;
  int32_t result = 0;
  for (int32_t i = 1; i <= runs && result == 0; ++i) {
    // The first run uses the record as RunFilterCommand prepared it, loaded parameters included.
    if (i > 1) {
      FilterRecord& record = run.storage.record;
      // Saved ahead of the memset, which would lose the handle, and put back after FillRecord,
      // which does not set it.
      const Handle parameters = record.parameters;
      std::memset(&run.storage, 0, sizeof run.storage);
      FillRecord(run, input, filterRect, filterCase, platform, handleProcs, errorString);
      record.parameters = parameters;
      // Without this, areas that a later run does not write would still show the output of the run
      // before.
      run.image.destination = run.image.source;
      // Output of the run before must not count as pending in the new one.
      run.buffers.outPending = false;
    }
    result = RunSelectors(entry, run, failedStep);
    if (i == 1) {
      // The baseline is taken after the first run, not before it, so that what the plug-in and the
      // system allocate once, on first use, does not look like a leak.
      first = MeasureMemory();
      firstHandles = HandleSuiteState().live;
    }
    // With 1,000 heap bytes after run 1 and 1,900 after run 10, the growth is 900, or 100 for each
    // of the nine later runs. A failed run prints no figures, as its early end would distort them.
    if (i == runs && runs > 1 && result == 0) {
      const MemoryUse last = MeasureMemory();
      std::printf("repeat: %d runs; growth after the first: heap %lld bytes, private memory %lld "
                  "bytes, live suite handles %d\n",
                  int(runs), static_cast<long long>(last.heapBytes - first.heapBytes),
                  static_cast<long long>(last.privateBytes - first.privateBytes),
                  int(HandleSuiteState().live - firstHandles));
    }
  }
  // Reached after a failing run too, because a failure ends the loop instead of returning from it.
  if (run.options->guardPages) ReleaseGuardedBuffers();
  return result;
}

}  // namespace

// Positive codes are the plug-in's own and all get the same note, so 1 reads "1 (reported by the
// plug-in)". Zero and negative codes are looked up by name, and one without a name prints as the
// bare number.
std::string DescribeResult(int32_t result) {
  const char* name = result > 0 ? "reported by the plug-in" : ResultCodeName(result);
  return std::to_string(result) + (name ? std::string(" (") + name + ")" : "");
}

int InfoCommand(const HostOptions& options) {
  SetUnhandledExceptionFilter(ReportCrash);
  PluginModule plugin;
  std::string error;
  if (LoadPluginModule(options.module, &plugin, &error) != 0) {
    std::fprintf(stderr, "filterhost: %s\n", error.c_str());
    return 2;
  }
  int status = 0;
  if (plugin.pipls.empty()) {
    std::fprintf(stderr, "filterhost: %s has no PiPL resource\n", options.module.c_str());
    status = 2;
  }
  for (const PiplResource& resource : plugin.pipls) {
    std::printf("PiPL %s (%u bytes)\n", resource.name.c_str(), unsigned(resource.bytes.size()));
    PiplInfo info;
    if (ParsePipl(resource.bytes.data(), resource.bytes.size(), Stepping(options), &info, &error) !=
        noErr) {
      std::fprintf(stderr, "filterhost: PiPL %s is malformed: %s\n", resource.name.c_str(),
                   error.c_str());
      // The loop goes on after a malformed PiPL, so the remaining ones are still printed, but the
      // status stays 2.
      status = 2;
      continue;
    }
    std::printf("%s", DescribePipl(info).c_str());
  }
  UnloadPluginModule(&plugin);
  return status;
}

int AboutCommand(const HostOptions& options) {
  SetUnhandledExceptionFilter(ReportCrash);
  RegisterCommonControls(options);
  PluginModule plugin;
  PiplInfo pipl;
  std::string error;
  if (LoadPluginModule(options.module, &plugin, &error) != 0 ||
      FindFilterPipl(plugin, Stepping(options), &pipl, &error) != 0) {
    std::fprintf(stderr, "filterhost: %s: %s\n", options.module.c_str(), error.c_str());
    return 2;
  }
  // Not null here, since FindFilterPipl returns 0 only for a PiPL with an entry point for this
  // machine. The name lives in pipl.
  const std::string& entryName = *EntryPointName(pipl);
  auto entry = reinterpret_cast<PluginEntryProc>(FindExport(plugin, entryName));
  if (!entry) {
    std::fprintf(stderr, "filterhost: %s exports no %s\n", options.module.c_str(),
                 entryName.c_str());
    return 2;
  }
  static PlatformData platform = {};
  platform.hwnd = options.noWindow ? nullptr : CreateHostWindow();
  // The box is placed over the owner: give it an owner of a document window's size.
  if (platform.hwnd != nullptr) {
    SetWindowPos(static_cast<HWND>(platform.hwnd), nullptr, 40, 40, 640, 480,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  static AboutRecord about = {};
  about.platformData = &platform;
  intptr_t data = 0;
  int16_t result = 0;
  const bool hooked = options.dismissDialogs || options.confirmDialogs;
  // The hook is in place only around the call into the plug-in.
  if (hooked) StartDialogDismissal({options.dismissDialogs, options.confirmDialogs});
  entry(filterSelectorAbout, &about, &data, &result);
  if (hooked) StopDialogDismissal();
  std::printf("About: %s\n", DescribeResult(result).c_str());
  std::fflush(stdout);
  UnloadPluginModule(&plugin);
  return 0;
}

int RunFilterCommand(const HostOptions& options) {
  SetUnhandledExceptionFilter(ReportCrash);
  RegisterCommonControls(options);
  std::string error;
  ImageFile input;
  if (ReadImageFile(options.input, &input, &error) != imageOk) {
    std::fprintf(stderr, "filterhost: %s\n", error.c_str());
    return 2;
  }
  // Checked before the module is loaded, so an output name that cannot work fails at once and not
  // after the filter has run. PPM has no alpha channel, hence the refusal for four channels.
  const ImageFormat outputFormat = ImageFormatFromPath(options.output);
  if (outputFormat == imageFormatUnknown ||
      (outputFormat == imageFormatPPM && input.channels == 4)) {
    std::fprintf(stderr, "filterhost: cannot write %s: use .png, .pam, or .ppm for RGB images\n",
                 options.output.c_str());
    return 2;
  }
  Rect filterRect = {0, 0, int16_t(input.height), int16_t(input.width)};
  if (options.hasRect) {
    const Rect& r = options.rect;
    // Bottom and right are exclusive and may equal the image's height and width: for an image 100
    // wide and 50 high, 0,0,50,100 is the whole of it. An empty rectangle, with bottom equal to
    // top, passes.
    if (r.top < 0 || r.left < 0 || r.bottom < r.top || r.right < r.left ||
        r.bottom > input.height || r.right > input.width) {
      std::fprintf(stderr, "filterhost: --rect %s does not lie within the %d x %d image\n",
                   RectText(r).c_str(), int(input.width), int(input.height));
      return 2;
    }
    filterRect = r;
  }

  PluginModule plugin;
  PiplInfo pipl;
  if (LoadPluginModule(options.module, &plugin, &error) != 0 ||
      FindFilterPipl(plugin, Stepping(options), &pipl, &error) != 0) {
    std::fprintf(stderr, "filterhost: %s: %s\n", options.module.c_str(), error.c_str());
    return 2;
  }
  const std::string& entryName = *EntryPointName(pipl);
  auto entry = reinterpret_cast<PluginEntryProc>(FindExport(plugin, entryName));
  if (!entry) {
    std::fprintf(stderr, "filterhost: %s exports no %s\n", options.module.c_str(),
                 entryName.c_str());
    return 2;
  }

  // A rectangle smaller than the image is a selection.
  const bool selection = filterRect.top != 0 || filterRect.left != 0 ||
                         filterRect.bottom != input.height || filterRect.right != input.width;
  const int16_t filterCase =
      input.channels == 4
          ? (selection ? filterCaseEditableTransparencyWithSelection
                       : filterCaseEditableTransparencyNoSelection)
          : (selection ? filterCaseFlatImageWithSelection : filterCaseFlatImageNoSelection);
  // Case numbers start at 1 and the array at 0. A PiPL without the property gets an entry of ones
  // for the handling and zeros for the flags, which passes the check below.
  const PiplFilterCase caseInfo =
      pipl.hasFilterCases ? pipl.filterCases[filterCase - 1] : PiplFilterCase{1, 1, 0, 0};
  if (caseInfo.inputHandling == 0 || caseInfo.outputHandling == 0) {
    std::fprintf(stderr, "filterhost: the module cannot filter case %d\n", filterCase);
    return 2;
  }

  // Hosts that honour the mode property would not offer the filter; say so, and run anyway.
  const int16_t imageMode = input.depth == 16 ? plugInModeRGB48 : plugInModeRGBColor;
  if (!PiplSupportsMode(pipl, imageMode))
    std::fprintf(stderr, "filterhost: note: the PiPL's modes do not include %s\n",
                 imageMode == plugInModeRGB48 ? "RGB48" : "RGB");

  static HostRun run;
  g_run = &run;
  // Set before FillRecord, which reads the options through the run, as the callbacks do later.
  run.options = &options;
  std::vector<uint8_t> hostSamples = HostBytesFromImage(input);
  InitHostImage(&run.image, input.width, input.height, input.channels, input.depth,
                hostSamples.data());
  // The flag is a negative one: a clear bit means that the source is copied.
  run.serve.copySourceToDestination = (caseInfo.flags1 & kFilterCaseDontCopySource) == 0;
  run.serve.filterRect = filterRect;
  // This setting and the next follow the same options as supportsPadding and samplingSupport in
  // FillRecord. What the record announces and how requests are served have to agree.
  run.serve.inImageOnly = options.noPadding;
  run.serve.ignoreInputRate = options.noSampling;
  run.serve.inPlaceOutput = options.inPlaceOutput;
  run.serve.packedRows = options.guardPages;
  run.serve.shortchange = options.shortchange;

  static PlatformData platform = {};
  platform.hwnd = options.noWindow ? nullptr : CreateHostWindow();
  static HandleProcs handleProcs;
  // The suite is set up before the parameters are loaded, because NewParametersHandle is given its
  // procs.
  InitHandleSuite(&handleProcs, options);
  static uint8_t errorString[256];
  FillRecord(run, input, filterRect, filterCase, &platform, &handleProcs, errorString);
  // Stays valid across repeats, since RunRepeatedly refills the same storage in place.
  FilterRecord& record = run.storage.record;
  // Null when the suite is withheld from the plug-in, so that the parameters handle is made to
  // match what the record offers.
  const HandleProcs* offeredProcs = options.noHandleProcs ? nullptr : &handleProcs;

  if (!options.parametersFile.empty()) {
    std::vector<uint8_t> bytes;
    // A file that cannot be read is not an error: the parameters stay null, and a successful run
    // can then write the file.
    if (ReadFileBytes(options.parametersFile, &bytes, nullptr) == imageOk) {
      record.parameters = NewParametersHandle(offeredProcs, bytes);
      std::printf("parameters: %u bytes loaded from %s\n", unsigned(bytes.size()),
                  options.parametersFile.c_str());
    }
  }
  const bool hooked = options.dismissDialogs || options.confirmDialogs;
  if (hooked) StartDialogDismissal({options.dismissDialogs, options.confirmDialogs});

  const char* failedStep = nullptr;
  const int32_t result = RunRepeatedly(entry, run, input, filterRect, filterCase, &platform,
                                       &handleProcs, errorString, &failedStep);
  if (hooked) StopDialogDismissal();

  std::printf("calls: advanceState %d, abortProc %d, progressProc %d, displayPixels %d\n",
              int(run.advanceCalls), int(run.abortCalls), int(run.progressCalls),
              int(run.displayPixelsCalls));
  int status = 0;
  if (result) {
    std::fprintf(stderr, "filterhost: %s ended with %s; %s is not written\n", failedStep,
                 DescribeResult(result).c_str(), options.output.c_str());
    status = 1;
  } else {
    // Copied from the input for its size, channels and depth; ImageFromHostBytes receives only a
    // pointer to the samples and has to take the layout from here.
    ImageFile output = input;
    ImageFromHostBytes(run.image.destination.data(), &output);
    if (WriteImageFile(options.output, output, &error) != imageOk) {
      std::fprintf(stderr, "filterhost: %s\n", error.c_str());
      status = 2;
    } else {
      std::printf("output: %s\n", options.output.c_str());
    }
  }

  // The host keeps the parameters handle after a completed run.
  if (!options.parametersFile.empty() && status == 0) {
    // Reached only when the run succeeded and the image was written, so a failed run leaves the
    // saved parameters untouched.
    std::vector<uint8_t> bytes;
    if (!record.parameters) {
      std::printf("parameters: no handle after the run; %s is left as it was\n",
                  options.parametersFile.c_str());
    } else if (!ReadHandleBytes(record.parameters, &bytes, &error) ||
               WriteFileBytes(options.parametersFile, bytes, nullptr) != imageOk) {
      std::fprintf(stderr, "filterhost: cannot save the parameters to %s%s%s\n",
                   options.parametersFile.c_str(), error.empty() ? "" : ": ", error.c_str());
      status = 2;
    } else {
      std::printf("parameters: %u bytes saved to %s\n", unsigned(bytes.size()),
                  options.parametersFile.c_str());
    }
  }
  if (!options.captureDisplay.empty()) {
    // The capture is written after a failed run as well. Its status counts only if nothing failed
    // before: a run that ended with 1 still exits with 1 when the capture fails with 2.
    const int captureStatus = WriteDisplayCapture(run, options.captureDisplay);
    if (status == 0) status = captureStatus;
  }
  // Disposed before the counters are read, so that the handle the host itself kept is not reported
  // as one the plug-in left behind.
  DisposeAnyHandle(record.parameters);
  record.parameters = nullptr;
  const HandleSuiteCounters handles = HandleSuiteState();
  if (handles.live > 0 || handles.badHandles > 0)
    std::printf("handles: %d left undisposed, %d calls with unknown handles\n", int(handles.live),
                int(handles.badHandles));
  std::fflush(stdout);
  UnloadPluginModule(&plugin);
  return status;
}
