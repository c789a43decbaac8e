// filterhost's command line: the command, its files, and the options that set or withhold parts of
// what the host offers, so that every failure path of a plug-in can be driven. Portable.
#pragma once

#include <cstdint>
#include <string>

#include "HostImage.h"
#include "hostapi/HostInterface.h"

struct HostOptions {
  std::string command;  // "info", "about" or "run"; "help" or "version" for --help, --version
  std::string module;
  std::string input;
  std::string output;

  // The PiPL read as hosts that step from property to property by the stored length, unrounded.
  bool piplUnrounded = false;

  // Handle suite.
  bool noHandleProcs = false;
  int16_t handleProcsVersion = 1;
  int16_t handleProcsCount = 8;
  bool noGetSizeProc = false;
  bool noSetSizeProc = false;
  bool unknownHandleSizes = false;  // getSizeProc answers 0 for every handle, as some hosts do

  // Callbacks withheld.
  bool noAdvanceState = false;
  bool noDisplayPixels = false;
  bool noAbortProc = false;
  bool noProgressProc = false;

  OSType hostSig = FourCC("fhst");
  bool repeat = false;          // leave out the Parameters step
  std::string parametersFile;   // the parameters handle's bytes, loaded before and saved after
  int32_t abortAfter = 0;       // abortProc answers true from this call on (0: never)
  int32_t failAdvanceCall = 0;  // this advanceState call fails (0: none)...
  int16_t failAdvanceCode = 0;  // ...with this result
  bool hasRect = false;
  Rect rect = {};  // filter rectangle: top, left, bottom, right
  int32_t maxSpace = 256 << 20;
  bool hasDepth = false;
  int32_t depth = 0;  // the record's depth as given, instead of the image's
  bool dismissDialogs = false;
  bool confirmDialogs = false;  // OK every dialog of the plug-in's own
  bool trace = false;     // print every callback and request to stdout
  bool noWindow = false;  // pass a null hwnd even when a window could be made
  bool noCommonControls = false;  // leave the system's common controls unregistered
  bool noProgressBar = false;
  std::string captureDisplay;  // PNG of the last displayPixels drawing, written after the run

  // Host behaviours that plug-ins meet in the field, and faults of our own making.
  bool noPadding = false;  // supportsPadding 0; only the in-image part of inRect is served
  bool noSampling = false;  // samplingSupport 0; inputRate is ignored
  bool inPlaceOutput = false;  // outData is the working image, written back unclipped
  Shortchange shortchange = Shortchange::kNone;
  bool guardPages = false;  // every buffer handed out ends at an inaccessible page
  int32_t repeatRuns = 1;   // the whole selector sequence, this many times in one process
};

extern const char* const kHostUsage;

// Parses argv[1..argc-1] with getopt_long, on a copy of argv, starting afresh at every call.
// --help (-h) and --version end the parse with the command "help" or "version". Returns 0, or 1
// with a message for a command line it cannot use.
int32_t ParseHostOptions(int argc, const char* const* argv, HostOptions* options,
                         std::string* error);
