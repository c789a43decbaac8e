/*
 * Turns filterhost's argument vector into a HostOptions, or into a message and the result 1.
 * ParseHostOptions has HostLongOptions build getopt_long's table, then sends a code in the switch
 * range to a bool through kSwitches and other option codes through ParseValue. The words left over
 * are read last, as the command and its files. Fields are written as the options are met, so after
 * a failure the caller's HostOptions may be partly filled. The scan's position lives in
 * getopt_long's globals optind and optarg, so two parses must not run at once.
 */
#include "HostOptions.h"

#include <cstring>
#include <vector>

#include "cli/CommandLine.h"

const char* const kHostUsage =
    "usage: filterhost info MODULE.8bf [--pipl-unrounded]\n"
    "       filterhost about MODULE.8bf [--pipl-unrounded] [--no-common-controls] [--no-window]\n"
    "                        [--dismiss-dialogs] [--confirm-dialogs]\n"
    "       filterhost run MODULE.8bf IN OUT [options]\n"
    "       filterhost -h | --help | --version\n"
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

// The options without a value, each setting one field; their codes are kSwitch + their index.
struct Switch {
  const char* name;
  // A pointer to member lets one assignment in the parse loop serve every row. The field has to be
  // a bool, and true is all that is ever written to it.
  bool HostOptions::*field;
};

// A row's position gives its code: pipl-unrounded is 0x80 + 0, repeat is 0x81, and guard-pages,
// the twentieth, is 0x93. Rows can be added or moved without touching the parser, since the table
// and the parse loop use the same index.
const Switch kSwitches[] = {
    {"pipl-unrounded", &HostOptions::piplUnrounded},
    {"repeat", &HostOptions::repeat},
    {"no-advance-state", &HostOptions::noAdvanceState},
    {"no-display-pixels", &HostOptions::noDisplayPixels},
    {"no-abort-proc", &HostOptions::noAbortProc},
    {"no-progress-proc", &HostOptions::noProgressProc},
    {"no-handle-procs", &HostOptions::noHandleProcs},
    {"no-get-size-proc", &HostOptions::noGetSizeProc},
    {"no-set-size-proc", &HostOptions::noSetSizeProc},
    {"unknown-handle-sizes", &HostOptions::unknownHandleSizes},
    {"dismiss-dialogs", &HostOptions::dismissDialogs},
    {"confirm-dialogs", &HostOptions::confirmDialogs},
    {"no-window", &HostOptions::noWindow},
    {"no-common-controls", &HostOptions::noCommonControls},
    {"trace", &HostOptions::trace},
    {"no-progress-bar", &HostOptions::noProgressBar},
    {"no-padding", &HostOptions::noPadding},
    {"no-sampling", &HostOptions::noSampling},
    {"in-place-output", &HostOptions::inPlaceOutput},
    {"guard-pages", &HostOptions::guardPages},
};
constexpr int kSwitchCount = int(sizeof kSwitches / sizeof kSwitches[0]);

// getopt_long codes of filterhost's own options, below the shared base's.
enum : int {
  // Past the ASCII range, so that no code equals a short option's letter or getopt_long's '?' and
  // ':'. The span up to kRect has room for 64 switches.
  kSwitch = 0x80,
  kRect = 0xC0,
  kParameters,
  kHostSig,
  kAbortAfter,
  kFailAdvance,
  kHandleProcsVersion,
  kHandleProcsCount,
  kMaxSpace,
  kDepth,
  kCaptureDisplay,
  kShortchange,
  kRepeatRuns,
};
// The parse loop tells the kinds of option apart by number alone, so an overlap would quietly set
// the wrong field.
static_assert(kSwitch + kSwitchCount <= kRect && int(kRepeatRuns) < int(kOptionVersion),
              "filterhost's option codes overlap");

std::vector<option> HostLongOptions() {
  std::vector<option> options = {
      {"rect", required_argument, nullptr, kRect},
      {"parameters", required_argument, nullptr, kParameters},
      {"host-sig", required_argument, nullptr, kHostSig},
      {"abort-after", required_argument, nullptr, kAbortAfter},
      {"fail-advance", required_argument, nullptr, kFailAdvance},  // and the word after its value
      {"handle-procs-version", required_argument, nullptr, kHandleProcsVersion},
      {"handle-procs-count", required_argument, nullptr, kHandleProcsCount},
      {"max-space", required_argument, nullptr, kMaxSpace},
      {"depth", required_argument, nullptr, kDepth},
      {"capture-display", required_argument, nullptr, kCaptureDisplay},
      {"shortchange", required_argument, nullptr, kShortchange},
      {"repeat-runs", required_argument, nullptr, kRepeatRuns},
  };
  // The entries keep pointers to the names in kSwitches, which last as long as the program.
  for (int i = 0; i < kSwitchCount; ++i)
    options.push_back({kSwitches[i].name, no_argument, nullptr, kSwitch + i});
  return LongOptions(options, false);
}

// Refuses the empty value of --parameters= because an empty string is also the field's default and
// would look like an option not given. Whether the file exists is not looked at here.
bool ParseFileName(const char* option, const char* text, std::string* name, std::string* error) {
  if (*text == '\0') {
    *error = std::string(option) + " takes a file name, not ''";
    return false;
  }
  *name = text;
  return true;
}

// The value of an option that takes one (`text`, getopt_long's optarg) into the options.
bool ParseValue(int code, const char* text, HostOptions* options, std::string* error) {
  // Wider than the fields it is stored in: each case passes ParseNumber limits that fit its field,
  // so the casts that follow lose nothing.
  int64_t value = 0;
  switch (code) {
    case kRect: {
      int32_t v[4];
      if (!ParseRectangle("--rect", text, v, error)) return false;
      options->rect = {int16_t(v[0]), int16_t(v[1]), int16_t(v[2]), int16_t(v[3])};
      // Kept apart from the rectangle, whose default of four zeros does not itself say whether one
      // was given.
      options->hasRect = true;
      return true;
    }
    case kParameters:
      return ParseFileName("--parameters", text, &options->parametersFile, error);
    case kCaptureDisplay:
      return ParseFileName("--capture-display", text, &options->captureDisplay, error);
    case kHostSig:
      // Counts bytes, so a character that takes two bytes in UTF-8 counts as two of the four.
      if (std::strlen(text) != 4) {
        *error = std::string("--host-sig takes four characters, not '") + text + "'";
        return false;
      }
      // The first character becomes the top byte: "fhst" gives 0x66687374. Each goes through
      // uint8_t first, because a signed char above 0x7F would be sign-extended and set all the
      // bits above its own.
      options->hostSig = (OSType(uint8_t(text[0])) << 24) | (OSType(uint8_t(text[1])) << 16) |
                         (OSType(uint8_t(text[2])) << 8) | OSType(uint8_t(text[3]));
      return true;
    case kAbortAfter:
      // Starts at 1, as 0 in the field means that abortProc never answers true.
      if (!ParseNumber("--abort-after", text, 1, INT32_MAX, &value, error)) return false;
      options->abortAfter = int32_t(value);
      return true;
    // Takes only N; the parse loop fetches CODE straight afterwards through ParseFailAdvanceCode.
    case kFailAdvance:
      if (!ParseNumber("--fail-advance", text, 1, INT32_MAX, &value, error)) return false;
      options->failAdvanceCall = int32_t(value);
      return true;
    case kHandleProcsVersion:
      if (!ParseNumber("--handle-procs-version", text, -32768, 32767, &value, error)) return false;
      options->handleProcsVersion = int16_t(value);
      return true;
    case kHandleProcsCount:
      if (!ParseNumber("--handle-procs-count", text, -32768, 32767, &value, error)) return false;
      options->handleProcsCount = int16_t(value);
      return true;
    case kMaxSpace:
      if (!ParseNumber("--max-space", text, 0, INT32_MAX, &value, error)) return false;
      options->maxSpace = int32_t(value);
      return true;
    case kDepth:
      if (!ParseNumber("--depth", text, INT32_MIN, INT32_MAX, &value, error)) return false;
      // Any 32-bit number is taken, 0 and negative ones included, so no value of depth could stand
      // for "not given".
      options->hasDepth = true;
      options->depth = int32_t(value);
      return true;
    // The words must match exactly, case included. The field holds one kind, so with the option
    // given twice the last one counts.
    case kShortchange: {
      const std::string kind = text;
      if (kind == "rect") {
        options->shortchange = Shortchange::kRect;
      } else if (kind == "rows") {
        options->shortchange = Shortchange::kRows;
      } else if (kind == "null-in") {
        options->shortchange = Shortchange::kNullIn;
      } else if (kind == "null-out") {
        options->shortchange = Shortchange::kNullOut;
      } else {
        *error = "--shortchange takes rect, rows, null-in or null-out, not '" + kind + "'";
        return false;
      }
      return true;
    }
    case kRepeatRuns:
      if (!ParseNumber("--repeat-runs", text, 1, 1000000, &value, error)) return false;
      options->repeatRuns = int32_t(value);
      return true;
  }
  // Reached by a code that has no case above: it is accepted and sets nothing, so a new option
  // with a value needs its own case.
  return true;
}

// --fail-advance N CODE: CODE is the word after N, taken here, past getopt_long.
bool ParseFailAdvanceCode(const char* text, HostOptions* options, std::string* error) {
  int64_t value = 0;
  // ParseNumber's message is dropped for the one below, which also covers the refusal of 0.
  std::string ignored;
  // Null when N was the last word of the command line.
  if (text == nullptr) {
    *error = "--fail-advance needs a result code after the call number";
    return false;
  }
  // Zero is refused because an advanceState result of 0 means success, and the call is meant to
  // fail.
  if (!ParseNumber("--fail-advance", text, -32768, 32767, &value, &ignored) || value == 0) {
    const std::string code = text;
    *error =
        "--fail-advance takes a non-zero result code from -32768 to 32767 after the call "
        "number, not '" +
        code + "'";
    return false;
  }
  options->failAdvanceCode = int16_t(value);
  return true;
}

}  // namespace

int32_t ParseHostOptions(int argc, const char* const* argv, HostOptions* options,
                         std::string* error) {
  auto fail = [&](const std::string& text) {
    *error = text;
    return 1;
  };
  // getopt_long moves the words it is given about: it works on a copy.
  std::vector<std::string> words(argv, argv + argc);
  // These point into the strings of words, which must not grow or be reassigned while args is in
  // use: a short string may keep its characters inside the object itself.
  std::vector<char*> args;
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  const std::vector<option> longOptions = HostLongOptions();
  const std::string shortOptions = ShortOptions("h");
  // A fresh scan: glibc and MinGW-w64's getopt_long both start over at optind 0.
  optind = 0;
  for (int code; (code = getopt_long(argc, args.data(), shortOptions.c_str(), longOptions.data(),
                                     nullptr)) != -1;) {
    // An unknown option or a missing value ends the parse at the first one met.
    if (code == '?' || code == ':') return fail(OptionError(code, args.data()));
    // Nothing after --help or --version is examined, so a missing command or a later bad option
    // does not matter; a bad option before it has already failed.
    if (code == kOptionHelp || code == kOptionVersion) {
      options->command = code == kOptionHelp ? "help" : "version";
      return 0;
    }
    if (code >= kSwitch && code < kSwitch + kSwitchCount) {
      options->*kSwitches[code - kSwitch].field = true;
      continue;
    }
    if (!ParseValue(code, optarg, options, error)) return 1;
    if (code == kFailAdvance) {
      // optind now stands at the word after N. In "--fail-advance 2 -108" that is "-108", which
      // getopt_long would otherwise take for a bundle of short options.
      if (!ParseFailAdvanceCode(optind < argc ? args[size_t(optind)] : nullptr, options, error))
        return 1;
      // Steps over CODE so that it is read neither as an option nor as a file name.
      ++optind;
    }
  }
  // getopt_long has moved the plain words behind the options, so "run a.8bf --trace in.png
  // out.png" leaves run, a.8bf, in.png and out.png. Ending at argc keeps the closing null pointer
  // out.
  const std::vector<std::string> positional(args.begin() + optind, args.begin() + argc);
  if (positional.empty()) return fail("no command given");
  options->command = positional[0];
  if (options->command == "info" || options->command == "about") {
    // The sizes count the command word too: 2 is the command and a module, 4 is run and three
    // files. Options that belong to another command are not refused.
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
