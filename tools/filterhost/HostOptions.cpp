#include "HostOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

const char* const kHostUsage =
    "usage: filterhost info MODULE.8bf [--pipl-unrounded]\n"
    "       filterhost about MODULE.8bf [--pipl-unrounded] [--no-common-controls] [--no-window]\n"
    "                        [--dismiss-dialogs] [--confirm-dialogs]\n"
    "       filterhost run MODULE.8bf IN OUT [options]\n"
    "images: .png (8 or 16 bits, RGB or RGBA), .ppm (P6), .pam (P7); maxval 255 or 65535\n"
    "option of info, about and run:\n"
    "  --pipl-unrounded              step through the PiPL by its lengths as stored, unrounded\n"
    "options of run:\n"
    "  --rect TOP,LEFT,BOTTOM,RIGHT  filter rectangle (default: the whole image)\n"
    "  --repeat                      leave out the Parameters step (repeat the last filter)\n"
    "  --parameters FILE             load the parameters handle from FILE, save it after a run\n"
    "  --host-sig XXXX               host signature (default fhst)\n"
    "  --abort-after N               abortProc answers true from its Nth call on\n"
    "  --fail-advance N CODE         the Nth advanceState call returns CODE\n"
    "  --no-advance-state, --no-display-pixels, --no-abort-proc, --no-progress-proc\n"
    "  --no-handle-procs, --handle-procs-version N, --handle-procs-count N,\n"
    "  --no-get-size-proc, --no-set-size-proc\n"
    "  --unknown-handle-sizes        getSizeProc answers 0 for every handle (blocks guarded)\n"
    "  --max-space BYTES             maxSpace offered to the plug-in\n"
    "  --depth N                     the record's depth N instead of the image's (8 or 16)\n"
    "  --dismiss-dialogs             print and close every message box the plug-in opens\n"
    "  --confirm-dialogs             confirm the plug-in's own dialogs with OK once drawn\n"
    "  --no-window                   pass a null window in platformData\n"
    "  --no-common-controls          do not register the system's common controls\n"
    "  --no-progress-bar             draw no progress bar on stderr\n"
    "  --capture-display FILE        write the last displayPixels drawing to FILE (PNG)\n"
    "  --trace                       print every callback and request (no progress bar)\n"
    "  --no-padding                  supportsPadding 0: serve only the in-image part of inRect\n"
    "  --no-sampling                 samplingSupport 0: inputRate ignored, all at full resolution\n"
    "  --in-place-output             outData is the working image: written back clipped to the\n"
    "                                image alone, not to the filter rectangle\n"
    "  --shortchange KIND            deliver less than asked: rect, rows, null-in or null-out\n"
    "  --guard-pages                 every buffer handed out ends at an inaccessible page\n"
    "  --repeat-runs N               run the module N times in one process, report memory growth\n";

namespace {

bool ParseInt(const char* text, int64_t minimum, int64_t maximum, int64_t* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || parsed < minimum || parsed > maximum) return false;
  *value = parsed;
  return true;
}

bool ParseRect(const char* text, Rect* rect) {
  int64_t values[4];
  std::string rest = text ? text : "";
  for (int i = 0; i < 4; ++i) {
    const size_t comma = rest.find(',');
    if ((i < 3) != (comma != std::string::npos)) return false;
    const std::string part = rest.substr(0, comma);
    if (!ParseInt(part.c_str(), -32768, 32767, &values[i])) return false;
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
  }
  *rect = {int16_t(values[0]), int16_t(values[1]), int16_t(values[2]), int16_t(values[3])};
  return true;
}

}  // namespace

int32_t ParseHostOptions(int argc, const char* const* argv, HostOptions* options,
                         std::string* error) {
  std::vector<std::string> positional;
  auto fail = [&](const std::string& text) {
    *error = text;
    return 1;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    int64_t value = 0;
    // Takes the next argument as a number (an option may take several).
    auto number = [&](int64_t minimum, int64_t maximum) {
      if (i + 1 >= argc || !ParseInt(argv[i + 1], minimum, maximum, &value)) return false;
      ++i;
      return true;
    };
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      positional.push_back(arg);
    } else if (arg == "--pipl-unrounded") {
      options->piplUnrounded = true;
    } else if (arg == "--no-handle-procs") {
      options->noHandleProcs = true;
    } else if (arg == "--handle-procs-version") {
      if (!number(-32768, 32767)) return fail(arg + " needs a number");
      options->handleProcsVersion = int16_t(value);
    } else if (arg == "--handle-procs-count") {
      if (!number(-32768, 32767)) return fail(arg + " needs a number");
      options->handleProcsCount = int16_t(value);
    } else if (arg == "--no-get-size-proc") {
      options->noGetSizeProc = true;
    } else if (arg == "--no-set-size-proc") {
      options->noSetSizeProc = true;
    } else if (arg == "--unknown-handle-sizes") {
      options->unknownHandleSizes = true;
    } else if (arg == "--no-advance-state") {
      options->noAdvanceState = true;
    } else if (arg == "--no-display-pixels") {
      options->noDisplayPixels = true;
    } else if (arg == "--no-abort-proc") {
      options->noAbortProc = true;
    } else if (arg == "--no-progress-proc") {
      options->noProgressProc = true;
    } else if (arg == "--host-sig") {
      if (!next || std::strlen(next) != 4) return fail("--host-sig needs four characters");
      options->hostSig = (OSType(uint8_t(next[0])) << 24) | (OSType(uint8_t(next[1])) << 16) |
                         (OSType(uint8_t(next[2])) << 8) | OSType(uint8_t(next[3]));
      ++i;
    } else if (arg == "--repeat") {
      options->repeat = true;
    } else if (arg == "--parameters") {
      if (!next || !*next) return fail("--parameters needs a file name");
      options->parametersFile = next;
      ++i;
    } else if (arg == "--abort-after") {
      if (!number(1, INT32_MAX)) return fail("--abort-after needs a count of 1 or more");
      options->abortAfter = int32_t(value);
    } else if (arg == "--fail-advance") {
      if (!number(1, INT32_MAX)) return fail("--fail-advance needs a call number of 1 or more");
      options->failAdvanceCall = int32_t(value);
      if (!number(-32768, 32767) || value == 0)
        return fail("--fail-advance needs a non-zero result code after the call number");
      options->failAdvanceCode = int16_t(value);
    } else if (arg == "--rect") {
      if (!ParseRect(next, &options->rect))
        return fail("--rect needs TOP,LEFT,BOTTOM,RIGHT (four integers)");
      options->hasRect = true;
      ++i;
    } else if (arg == "--max-space") {
      if (!number(0, INT32_MAX)) return fail("--max-space needs a byte count");
      options->maxSpace = int32_t(value);
    } else if (arg == "--depth") {
      if (!number(INT32_MIN, INT32_MAX)) return fail("--depth needs a number");
      options->hasDepth = true;
      options->depth = int32_t(value);
    } else if (arg == "--dismiss-dialogs") {
      options->dismissDialogs = true;
    } else if (arg == "--confirm-dialogs") {
      options->confirmDialogs = true;
    } else if (arg == "--trace") {
      options->trace = true;
    } else if (arg == "--no-window") {
      options->noWindow = true;
    } else if (arg == "--no-common-controls") {
      options->noCommonControls = true;
    } else if (arg == "--no-progress-bar") {
      options->noProgressBar = true;
    } else if (arg == "--no-padding") {
      options->noPadding = true;
    } else if (arg == "--no-sampling") {
      options->noSampling = true;
    } else if (arg == "--in-place-output") {
      options->inPlaceOutput = true;
    } else if (arg == "--shortchange") {
      const std::string kind = next ? next : "";
      if (kind == "rect") {
        options->shortchange = Shortchange::kRect;
      } else if (kind == "rows") {
        options->shortchange = Shortchange::kRows;
      } else if (kind == "null-in") {
        options->shortchange = Shortchange::kNullIn;
      } else if (kind == "null-out") {
        options->shortchange = Shortchange::kNullOut;
      } else {
        return fail("--shortchange needs rect, rows, null-in or null-out");
      }
      ++i;
    } else if (arg == "--guard-pages") {
      options->guardPages = true;
    } else if (arg == "--repeat-runs") {
      if (!number(1, 1000000)) return fail("--repeat-runs needs a count of 1 or more");
      options->repeatRuns = int32_t(value);
    } else if (arg == "--capture-display") {
      if (!next || !*next) return fail("--capture-display needs a file name");
      options->captureDisplay = next;
      ++i;
    } else {
      return fail("unknown option " + arg);
    }
  }
  if (positional.empty()) return fail("no command given");
  options->command = positional[0];
  if (options->command == "info" || options->command == "about") {
    if (positional.size() != 2) return fail(options->command + " takes one module");
    options->module = positional[1];
  } else if (options->command == "run") {
    if (positional.size() != 4) return fail("run takes a module, an input and an output file");
    options->module = positional[1];
    options->input = positional[2];
    options->output = positional[3];
  } else {
    return fail("unknown command " + options->command);
  }
  return 0;
}
