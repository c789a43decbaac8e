// hushgrain IN... -o OUT [options]: the filter over image files, on every core.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batch/BatchRun.h"
#include "batch/OutputFile.h"
#include "batch/ParameterFile.h"
#include "cli/CommandLine.h"

namespace {

const char kUsage[] =
    "Usage: hushgrain IN... -o OUT [options]\n"
    "  or:  hushgrain --save-parameters FILE [settings]\n"
    "  or:  hushgrain --list-presets\n"
    "\n"
    "Reduces luminance noise and colour speckle in PNG, TIFF and JPEG images, with the same\n"
    "result as the Hushgrain plug-in. An IN that is a folder stands for the PNG, TIFF and JPEG\n"
    "files in it (by their names; not those in its sub-folders). With one input file OUT is the\n"
    "output file (its extension gives the format: .png, .tif/.tiff, .jpg/.jpeg) or a folder;\n"
    "otherwise it is a folder, made when missing, that receives each file under its own name.\n"
    "\n"
    "Settings (the plug-in's defaults):\n";

// The settings' lines come from the settings table, between these two parts.
const char kHelpAfterSettings[] =
    "  --parameters FILE   the settings of a .prm file saved by the plug-in; settings given\n"
    "                      as well take precedence\n"
    "  --preset NAME       the settings of the installed preset NAME (--list-presets names\n"
    "                      them), taken as --parameters takes a file's; not with\n"
    "                      --parameters\n"
    "  --save-parameters FILE\n"
    "                      write the settings, as the options above give them, to a .prm\n"
    "                      file for the plug-in's Load... and --parameters, before the\n"
    "                      run; with no IN, only that\n"
    "  --list-presets      the names of the installed presets, one a line\n"
    "\n"
    "Output:\n"
    "  -o, --output OUT    the output file or folder\n"
    "  --format F          png, tiff or jpeg: the format of the files written into a folder\n"
    "                      (default: each input's own)\n"
    "  --quality N         JPEG quality, 1 to 100 (90)\n"
    "  --png-compression N deflate level of PNG files, 0 (none) to 9 (smallest) (2)\n"
    "  --compression C     TIFF compression: none, lzw or deflate (a TIFF input's own, else lzw)\n"
    "  --overwrite         replace existing output files (and the --save-parameters file)\n"
    "\n"
    "Running:\n"
    "  --threads N         threads to use (default: one per core)\n"
    "  --band-rows N       rows per band of an image (default: four bands per thread, at\n"
    "                      least 64 rows); the result is the same for every value\n"
    "  --json              one line of JSON per file on stdout\n"
    "  -h, --help          this text\n"
    "  --version           the version\n"
    "\n"
    "RGB and RGB with alpha, 8 and 16 bits per sample (JPEG: 8-bit RGB); the alpha channel\n"
    "passes through. Grey images are refused. The ICC profile, EXIF, XMP and the\n"
    "resolution go to the output where its format has a place for them. A file appears only\n"
    "complete. Exit status: 0 all files done, 1 some failed (the others are done), 2 usage "
    "error.\n";

// Ends the process with status 2 and does not return, so callers need no value or break after it.
// In main each call comes before the parameter file is written and before the run starts.
[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "hushgrain: %s\nTry 'hushgrain --help'.\n", message.c_str());
  std::exit(2);
}

// The bounds are 32-bit, so a value accepted within them survives the narrowing from int64_t.
int32_t ParseInteger(const std::string& option, const char* text, int32_t low, int32_t high) {
  int64_t value = 0;
  std::string error;
  if (!ParseNumber(option, text, low, high, &value, &error)) UsageError(error);
  return int32_t(value);
}

// The presets' names for a message: "a, b, c", or where none were found.
std::string KnownPresets(const std::string& folder, const std::vector<std::string>& names) {
  if (names.empty()) return "none are installed in " + folder;
  std::string known;
  for (const std::string& name : names) known += (known.empty() ? "" : ", ") + name;
  return known;
}

// The settings of an installed preset, named by one of the presets folder's plain names.
FilterSettings ReadPreset(const std::string& name) {
  // The name becomes part of a path only after it has passed both tests below: it must be a plain
  // name, and it must be one of the names found in the folder. A preset that is listed but cannot
  // be read also ends as a usage error.
  const std::string folder = PresetsFolder();
  const std::vector<std::string> names = PresetNames(folder);
  if (!IsPlainPresetName(name)) {
    UsageError("--preset takes the name of a preset (" + KnownPresets(folder, names) +
               "), not '" + name + "'; give a file with --parameters FILE");
  }
  if (std::find(names.begin(), names.end(), name) == names.end())
    UsageError("no preset '" + name + "' (the presets: " + KnownPresets(folder, names) + ")");
  FilterSettings settings;
  std::string error;
  if (!ReadParameterFile(folder + "/" + name + ".prm", &settings, &error)) UsageError(error);
  return settings;
}

// Matches exactly and in lower case, so "PNG" is refused.
FileFormat ParseFormat(const std::string& text) {
  if (text == "png") return FileFormat::png;
  if (text == "tiff" || text == "tif") return FileFormat::tiff;
  if (text == "jpeg" || text == "jpg") return FileFormat::jpeg;
  UsageError("--format takes png, tiff or jpeg, not '" + text + "'");
}

TiffCompression ParseCompression(const std::string& text) {
  if (text == "none") return TiffCompression::none;
  if (text == "lzw") return TiffCompression::lzw;
  if (text == "deflate") return TiffCompression::deflate;
  UsageError("--compression takes none, lzw or deflate, not '" + text + "'");
}

// Cleans up first, then lets the signal take its normal course. The default action has to be
// restored before raise, or the signal would only lead back here. The process then ends by the
// signal itself, so a calling shell sees an interruption and not an ordinary exit status.
void OnSignal(int signal) {
  RemovePendingTemporaries();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> inputs;
  std::string output;
  std::string parameters;
  std::string preset;
  std::string saveParameters;
  BatchOptions options;
  // hardware_concurrency may return 0 when the number of cores is unknown; one thread is used
  // then.
  options.threads = int32_t(std::max(1u, std::thread::hardware_concurrency()));
  FileFormat folderFormat = FileFormat::unknown;
  bool settingGiven[kSettingCount] = {false, false, false, false};
  // Settings from the command line are collected here, apart from options.settings, because a
  // parameter file or preset is read only after all options and would overwrite them. settingGiven
  // tells which of these values count.
  FilterSettings given = options.settings;

  // The codes without a letter are small numbers from 1 up, clear of 'o' and of the '?' and ':'
  // that getopt_long returns for errors. A new code must also differ from kOptionHelp and
  // kOptionVersion and stay out of the kSettingCount codes that begin at kOptionSetting.
  enum : int {
    kOutput = 'o',
    kParameters = 1,
    kFormat,
    kQuality,
    kPngCompression,
    kCompression,
    kOverwrite,
    kThreads,
    kBandRows,
    kJson,
    kPreset,
    kSaveParameters,
    kListPresets,
  };
  const std::vector<option> longOptions = LongOptions(
      {
          {"output", required_argument, nullptr, kOutput},
          {"parameters", required_argument, nullptr, kParameters},
          {"format", required_argument, nullptr, kFormat},
          {"quality", required_argument, nullptr, kQuality},
          {"png-compression", required_argument, nullptr, kPngCompression},
          {"compression", required_argument, nullptr, kCompression},
          {"overwrite", no_argument, nullptr, kOverwrite},
          {"threads", required_argument, nullptr, kThreads},
          {"band-rows", required_argument, nullptr, kBandRows},
          {"json", no_argument, nullptr, kJson},
          {"preset", required_argument, nullptr, kPreset},
          {"save-parameters", required_argument, nullptr, kSaveParameters},
          {"list-presets", no_argument, nullptr, kListPresets},
      },
      true);
  const std::string shortOptions = ShortOptions("ho:");
  std::set<int> seen;
  for (int code;
       (code = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) != -1;) {
    if (code == '?' || code == ':') UsageError(OptionError(code, argv));
    // Help, version and the preset list act as soon as they are reached. So "--threads 0 --help"
    // ends with the error about the threads, while "--help --threads 0" prints the help and never
    // looks at the rest.
    if (code == kOptionHelp) {
      std::printf("%s%s%s", kUsage, SettingsHelp().c_str(), kHelpAfterSettings);
      return 0;
    }
    if (code == kOptionVersion) {
      PrintVersion("hushgrain");
      return 0;
    }
    if (code == kListPresets) {
      const std::string folder = PresetsFolder();
      const std::vector<std::string> names = PresetNames(folder);
      // The message goes to stderr with status 1, so a script that reads the names from stdout
      // gets nothing instead of a sentence.
      if (names.empty()) {
        std::fprintf(stderr, "hushgrain: no presets are installed in %s\n", folder.c_str());
        return 1;
      }
      for (const std::string& name : names) std::printf("%s\n", name.c_str());
      return 0;
    }
    // -o and --output share a code, so giving one of each is refused as well. The set is used
    // again after the loop to tell which options were present.
    if (!seen.insert(code).second) UsageError(GivenTwiceError(argv));
    // Each setting's code is kOptionSetting plus its index, so the difference is the index into
    // settingGiven and into the values.
    if (code >= kOptionSetting && code < kOptionSetting + kSettingCount) {
      std::string error;
      if (!ParseSetting(code, optarg, &given, &error)) UsageError(error);
      settingGiven[code - kOptionSetting] = true;
      continue;
    }
    switch (code) {
      case kOutput:
        output = optarg;
        break;
      case kParameters:
        parameters = optarg;
        break;
      case kPreset:
        preset = optarg;
        break;
      case kSaveParameters:
        saveParameters = optarg;
        break;
      case kFormat:
        folderFormat = ParseFormat(optarg);
        break;
      case kQuality:
        options.encode.jpegQuality = ParseInteger("--quality", optarg, 1, 100);
        break;
      case kPngCompression:
        options.encode.pngCompression = ParseInteger("--png-compression", optarg, 0, 9);
        break;
      case kCompression:
        options.encode.tiffCompression = ParseCompression(optarg);
        // Records that the compression was chosen, since the value alone cannot be told from the
        // default; without a choice a TIFF input's own compression is to be used.
        options.tiffCompressionGiven = true;
        break;
      case kOverwrite:
        options.overwrite = true;
        break;
      case kThreads:
        options.threads = ParseInteger("--threads", optarg, 1, 1024);
        break;
      case kBandRows:
        options.bandRows = ParseInteger("--band-rows", optarg, 1, kMaxImageHeight);
        break;
      case kJson:
        options.json = true;
        break;
    }
  }
  // getopt_long moves arguments that are not options behind the options as it scans, so in "a.png
  // -o b.png" the input a.png is found here, from optind on.
  for (int i = optind; i < argc; ++i) inputs.push_back(argv[i]);
  // Asks whether the option was present, not whether its text is empty, so an empty file name is
  // still treated as given and is not silently ignored.
  const bool parametersGiven = seen.count(kParameters) != 0;
  const bool presetGiven = seen.count(kPreset) != 0;
  const bool saveGiven = seen.count(kSaveParameters) != 0;
  if (parametersGiven && presetGiven)
    UsageError("--preset and --parameters cannot be given together");
  // The settings are built in layers, whatever the order on the command line: first the defaults,
  // then a parameter file or preset in their place, then the single settings that were given. With
  // a file of Size 7 and Reduction 50, "--size 3" gives Size 3 and Reduction 50.
  if (parametersGiven) {
    std::string error;
    if (!ReadParameterFile(parameters, &options.settings, &error)) UsageError(error);
  }
  if (presetGiven) options.settings = ReadPreset(preset);
  for (int32_t k = 0; k < kSettingCount; ++k) {
    if (settingGiven[k]) options.settings.value[k] = given.value[k];
  }
  // With --save-parameters alone there is nothing to filter: the file is all that is written.
  const bool run = !inputs.empty() || !saveGiven;
  // run is false only when there are no inputs and --save-parameters is given. A command line with
  // neither therefore counts as a run and is refused here for its missing inputs.
  if (run && inputs.empty()) UsageError("no input files");
  if (!run && !output.empty()) UsageError("-o without input files");
  if (run && output.empty()) UsageError("no output: give -o FILE or -o FOLDER");

  std::vector<BatchJob> jobs;
  if (run) {
    bool folderGiven = false;
    std::string error;
    // Rewrites inputs in place, with a folder's files standing for the folder. folderGiven carries
    // the fact that a folder was named on to PlanJobs, which receives only the resulting list.
    if (!ExpandFolders(&inputs, &folderGiven, &error)) UsageError(error);
    switch (PlanJobs(inputs, folderGiven, output, folderFormat, &jobs, &error)) {
      case JobPlan::planned:
        break;
      // No break is needed, as UsageError does not return.
      case JobPlan::usageError:
        UsageError(error);
      // A problem with the folder is not a mistake in the command line, so it ends with status 1
      // and without the pointer to --help.
      case JobPlan::folderError:
        std::fprintf(stderr, "hushgrain: %s\n", error.c_str());
        return 1;
    }
  }

  // Installed before the parameter file and the images are written, so that an interruption during
  // either goes through OnSignal. Until this point the signals keep the action they had.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, OnSignal);
  // Written before the run, so that the settings are kept whatever becomes of the images.
  if (saveGiven) {
    std::string error;
    // A failure here ends the program before any image is filtered, even when inputs were given.
    if (!WriteParameterFile(saveParameters, options.settings, options.overwrite, &error)) {
      std::fprintf(stderr, "hushgrain: %s: %s\n", saveParameters.c_str(), error.c_str());
      return 1;
    }
    if (!run) return 0;
  }

  // The bar depends on stderr alone: with stderr redirected to a log it stays off, and redirecting
  // stdout, for instance for --json, does not affect it.
  options.progressBar = isatty(STDERR_FILENO) != 0;
  const int32_t failed = RunBatch(jobs, options);
  // The number of failures is not used as the exit status, because only its low 8 bits would reach
  // the caller: 256 failed files would look like success.
  return failed == 0 ? 0 : 1;
}
