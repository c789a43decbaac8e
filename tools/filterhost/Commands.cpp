/*
 * Carries out the command line's commands: it prints a plug-in's PiPL resources, shows its About
 * box, or runs its filter over an image file and writes the result. A filter run checks the input
 * and output before it loads the module, then fills one record that the selector sequence works
 * on, and takes the finished pixels from the run's destination image. Results come back as exit
 * statuses: 0 for success, 1 when the filter sequence ends with an error, and 2 when the host
 * itself cannot do its part.
 */
#include "Commands.h"

#include <cstdio>
#include <vector>

#include "DialogDismissal.h"
#include "HandleSuite.h"
#include "HostCallbacks.h"
#include "HostImage.h"
#include "HostProcess.h"
#include "PiplChoice.h"
#include "PiplParser.h"
#include "PluginModule.h"
#include "RecordFill.h"
#include "SelectorSequence.h"
#include "cli/CommandLine.h"
#include "tools/imageio/ImageIO.h"

namespace {

// The input image, and the filter rectangle within it; checks that the output's format can hold
// the image. Returns 0, or 2 with a message.
int ReadRunInput(const HostOptions& options, ImageFile* input, Rect* filterRect) {
  std::string error;
  if (ReadImageFile(options.input, input, &error) != imageOk) {
    std::fprintf(stderr, "filterhost: %s\n", error.c_str());
    return 2;
  }
  // Checked before the plug-in is loaded, so that a long filter run cannot end in a file that
  // cannot be written. PPM is refused for four channels because the format has no alpha.
  const ImageFormat outputFormat = ImageFormatFromPath(options.output);
  if (outputFormat == imageFormatUnknown ||
      (outputFormat == imageFormatPPM && input->channels == 4)) {
    std::fprintf(stderr, "filterhost: cannot write %s: use .png, .pam, or .ppm for RGB images\n",
                 options.output.c_str());
    return 2;
  }
  *filterRect = {0, 0, int16_t(input->height), int16_t(input->width)};
  if (options.hasRect) {
    const Rect& r = options.rect;
    // The edges must be in order and inside the image, but they may coincide: top 5 and bottom 5
    // pass as an empty rectangle. Bottom and right are exclusive, so they may equal the height and
    // width.
    if (r.top < 0 || r.left < 0 || r.bottom < r.top || r.right < r.left ||
        r.bottom > input->height || r.right > input->width) {
      std::fprintf(stderr, "filterhost: --rect %s does not lie within the %d x %d image\n",
                   RectText(r).c_str(), int(input->width), int(input->height));
      return 2;
    }
    *filterRect = r;
  }
  return 0;
}

// --parameters: the handle's bytes from the file, when it exists, in the form the plug-in will
// use (through the suite when it is offered and usable).
void LoadParameters(const HostOptions& options, const HandleProcs* offeredProcs,
                    FilterRecord* record) {
  if (options.parametersFile.empty()) return;
  std::vector<uint8_t> bytes;
  // A file that cannot be read is no error: the record's handle stays as it was, and a successful
  // run can create the file afterwards.
  if (ReadFileBytes(options.parametersFile, &bytes, nullptr) == imageOk) {
    record->parameters = NewParametersHandle(offeredProcs, bytes);
    std::printf("parameters: %u bytes loaded from %s\n", unsigned(bytes.size()),
                options.parametersFile.c_str());
  }
}

// --parameters after a completed run: the host keeps the handle the plug-in left. Returns 0, or 2
// when it cannot be saved.
int SaveParameters(const HostOptions& options, const FilterRecord& record) {
  std::vector<uint8_t> bytes;
  std::string error;
  // A missing handle counts as success and leaves the file untouched. Otherwise the handle is read
  // completely before the file is written, so a bad handle does not cost the old contents. Only
  // the handle read fills in error; after a failed write it is empty and the message ends at the
  // path.
  if (!record.parameters) {
    std::printf("parameters: no handle after the run; %s is left as it was\n",
                options.parametersFile.c_str());
  } else if (!ReadHandleBytes(record.parameters, &bytes, &error) ||
             WriteFileBytes(options.parametersFile, bytes, nullptr) != imageOk) {
    std::fprintf(stderr, "filterhost: cannot save the parameters to %s%s%s\n",
                 options.parametersFile.c_str(), error.empty() ? "" : ": ", error.c_str());
    return 2;
  } else {
    std::printf("parameters: %u bytes saved to %s\n", unsigned(bytes.size()),
                options.parametersFile.c_str());
  }
  return 0;
}

// --capture-display: the last drawing, or a note that there was none (FILE is then left alone).
int WriteDisplayCapture(const HostRun& run, const std::string& path) {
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

}  // namespace

int InfoCommand(const HostOptions& options) {
  InstallCrashReport();
  PluginModule plugin;
  std::string error;
  if (LoadPluginModule(options.module, &plugin, &error) != 0) {
    std::fprintf(stderr, "filterhost: %s\n", error.c_str());
    return 2;
  }
  int status = 0;
  // A module without resources still goes on to the unloading below; the loop simply has nothing
  // to do.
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
      // One malformed resource does not hide the others: they are still printed, and the status
      // stays 2 whatever follows.
      status = 2;
      continue;
    }
    std::printf("%s", DescribePipl(info).c_str());
  }
  UnloadPluginModule(&plugin);
  return status;
}

int AboutCommand(const HostOptions& options) {
  InstallCrashReport();
  RegisterCommonControls(options);
  PluginModule plugin;
  PiplInfo pipl;
  PluginEntryProc entry = nullptr;
  if (LoadFilterEntry(options, &plugin, &pipl, &entry) != 0) return 2;
  static PlatformData platform = {};
  platform.hwnd = options.noWindow ? nullptr : CreateHostWindow();
  // The box is placed over the owner: give it an owner of a document window's size.
  if (platform.hwnd != nullptr) SizeAsDocumentWindow(platform.hwnd);
  static AboutRecord about = {};
  about.platformData = &platform;
  intptr_t data = 0;
  int16_t result = 0;
  // The same flag guards the start and the stop, so the two stay paired around the entry call. The
  // start must come first, because a modal box would hold up the call until it is closed.
  const bool hooked = options.dismissDialogs || options.confirmDialogs;
  if (hooked) StartDialogDismissal({options.dismissDialogs, options.confirmDialogs});
  entry(filterSelectorAbout, &about, &data, &result);
  if (hooked) StopDialogDismissal();
  // The plug-in's result is only reported; once the entry has been called, the command returns 0
  // whatever it says.
  std::printf("About: %s\n", DescribeResult(result).c_str());
  std::fflush(stdout);
  UnloadPluginModule(&plugin);
  return 0;
}

int RunFilterCommand(const HostOptions& options) {
  InstallCrashReport();
  RegisterCommonControls(options);
  ImageFile input;
  Rect filterRect = {};
  if (ReadRunInput(options, &input, &filterRect) != 0) return 2;
  PluginModule plugin;
  PiplInfo pipl;
  PluginEntryProc entry = nullptr;
  if (LoadFilterEntry(options, &plugin, &pipl, &entry) != 0) return 2;

  // A rectangle smaller than the image is a selection.
  const bool selection = filterRect.top != 0 || filterRect.left != 0 ||
                         filterRect.bottom != input.height || filterRect.right != input.width;
  // The selection is judged by the edges and not by the option: a --rect that covers the whole
  // image gives the same case as no --rect at all.
  const int16_t filterCase = FilterCaseOf(input.channels, selection);
  const PiplFilterCase caseInfo = FilterCaseInfo(pipl, filterCase);
  // A zero in either handling field marks the case as unsupported, and the run ends before the
  // entry is called.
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
  SetCallbackRun(&run);
  run.options = &options;
  // These samples must outlive the selector sequence, since the host image is given a pointer to
  // them; as a local of this function they last until it returns.
  std::vector<uint8_t> hostSamples = HostBytesFromImage(input);
  InitHostImage(&run.image, input.width, input.height, input.channels, input.depth,
                hostSamples.data());
  // The flag says not to copy, so the test is inverted: a clear bit means that the destination
  // starts with the source's pixels.
  run.serve.copySourceToDestination = (caseInfo.flags1 & kFilterCaseDontCopySource) == 0;
  run.serve.filterRect = filterRect;
  run.serve.inImageOnly = options.noPadding;
  run.serve.ignoreInputRate = options.noSampling;
  run.serve.inPlaceOutput = options.inPlaceOutput;
  run.serve.packedRows = options.guardPages;
  run.serve.shortchange = options.shortchange;

  static PlatformData platform = {};
  platform.hwnd = options.noWindow ? nullptr : CreateHostWindow();
  static HandleProcs handleProcs;
  InitHandleSuite(&handleProcs, options);
  static uint8_t errorString[256];
  const RecordSetup setup = {&input, filterRect, filterCase, &platform, &handleProcs, errorString};
  FillRecord(run, setup);
  FilterRecord& record = run.storage.record;
  // Comes after FillRecord, so that filling the record cannot overwrite the loaded handle, and
  // before the sequence, so that the first selector already sees it. With the suite withheld, null
  // is passed and the handle is made without it.
  LoadParameters(options, options.noHandleProcs ? nullptr : &handleProcs, &record);
  const bool hooked = options.dismissDialogs || options.confirmDialogs;
  if (hooked) StartDialogDismissal({options.dismissDialogs, options.confirmDialogs});

  const char* failedStep = nullptr;
  const int32_t result = RunSelectorSequence(entry, run, setup, &failedStep);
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
    // Copying the input gives the output its dimensions, channels and depth, which the conversion
    // needs because it receives only a bare pointer to the samples. The samples then come from the
    // destination.
    ImageFile output = input;
    ImageFromHostBytes(run.image.destination.data(), &output);
    std::string error;
    if (WriteImageFile(options.output, output, &error) != imageOk) {
      std::fprintf(stderr, "filterhost: %s\n", error.c_str());
      status = 2;
    } else {
      std::printf("output: %s\n", options.output.c_str());
    }
  }
  // Saved only when the filter succeeded and the image was written, so a failed run leaves the
  // earlier parameters in place for the next one.
  if (!options.parametersFile.empty() && status == 0) status = SaveParameters(options, record);
  if (!options.captureDisplay.empty()) {
    // The capture is attempted even after a failed run. Its status counts only if nothing failed
    // before: a filter error stays 1 even when the capture fails with 2.
    const int captureStatus = WriteDisplayCapture(run, options.captureDisplay);
    if (status == 0) status = captureStatus;
  }
  // Must follow SaveParameters, which still reads the handle, and precede the count below, where
  // the host's own handle would otherwise show up as left undisposed by the plug-in.
  DisposeAnyHandle(record.parameters);
  record.parameters = nullptr;
  const HandleSuiteCounters handles = HandleSuiteState();
  if (handles.live > 0 || handles.badHandles > 0)
    std::printf("handles: %d left undisposed, %d calls with unknown handles\n", int(handles.live),
                int(handles.badHandles));
  // Flushed before the module is unloaded, so that a crash in its unloading code cannot lose the
  // buffered report.
  std::fflush(stdout);
  UnloadPluginModule(&plugin);
  return status;
}

int RunCommand(const HostOptions& options) {
  if (options.command == "help") {
    std::fputs(kHostUsage, stdout);
    return 0;
  }
  if (options.command == "version") {
    PrintVersion("filterhost");
    return 0;
  }
  if (options.command == "info") return InfoCommand(options);
  if (options.command == "about") return AboutCommand(options);
  // Reached by every command name not tested above, so a new command needs its own test before
  // this line or it will run the filter.
  return RunFilterCommand(options);
}
