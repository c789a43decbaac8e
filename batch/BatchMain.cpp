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
#include "cli/CommandLine.h"
#include "params/FileRecord.h"

namespace {

const char kUsage[] =
    "usage: hushgrain IN... -o OUT [options]\n"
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
    "\n"
    "Output:\n"
    "  -o, --output OUT    the output file or folder\n"
    "  --format F          png, tiff or jpeg: the format of the files written into a folder\n"
    "                      (default: each input's own)\n"
    "  --quality N         JPEG quality, 1 to 100 (90)\n"
    "  --png-compression N deflate level of PNG files, 0 (none) to 9 (smallest) (2)\n"
    "  --compression C     TIFF compression: none, lzw or deflate (a TIFF input's own, else lzw)\n"
    "  --overwrite         replace existing output files\n"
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

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "hushgrain: %s\nTry 'hushgrain --help'.\n", message.c_str());
  std::exit(2);
}

int32_t ParseInteger(const std::string& option, const char* text, int32_t low, int32_t high) {
  int64_t value = 0;
  std::string error;
  if (!ParseNumber(option, text, low, high, &value, &error)) UsageError(error);
  return int32_t(value);
}

// Reads a .prm file as the plug-in's Load... does: its first 300 bytes, the missing ones zero.
FilterSettings ReadParameterFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) UsageError(path + ": " + std::strerror(errno));
  uint8_t bytes[kFileRecordSize];
  const size_t length = std::fread(bytes, 1, sizeof bytes, file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) UsageError(path + ": cannot read the file");
  // The block the plug-in keeps in the host's handle begins with its signature in native order.
  uint32_t signature = 0;
  if (length >= 4) std::memcpy(&signature, bytes, 4);
  if (signature == kBlockSignature) {
    UsageError(path + ": this is a host parameter block (as hushgrain-params writes), not a "
               ".prm file saved by the plug-in");
  }
  ParameterBlock record;
  const int32_t check = UnpackFileRecord(bytes, length, record);
  if (check != kRecordAccepted) UsageError(path + ": " + OneLineText(UserText(check)));
  ParameterSet set;
  CopyParameterSetSwapped(record.set, set);
  ClampParameterSet(set);
  return set.settings;
}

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
  BatchOptions options;
  options.threads = int32_t(std::max(1u, std::thread::hardware_concurrency()));
  FileFormat folderFormat = FileFormat::unknown;
  bool settingGiven[kSettingCount] = {false, false, false, false};
  FilterSettings given = options.settings;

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
      },
      true);
  const std::string shortOptions = ShortOptions("ho:");
  std::set<int> seen;
  for (int code;
       (code = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) != -1;) {
    if (code == '?' || code == ':') UsageError(OptionError(code, argv));
    if (code == kOptionHelp) {
      std::printf("%s%s%s", kUsage, SettingsHelp().c_str(), kHelpAfterSettings);
      return 0;
    }
    if (code == kOptionVersion) {
      PrintVersion("hushgrain");
      return 0;
    }
    if (!seen.insert(code).second) UsageError(GivenTwiceError(argv));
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
  for (int i = optind; i < argc; ++i) inputs.push_back(argv[i]);
  if (inputs.empty()) UsageError("no input files");
  if (output.empty()) UsageError("no output: give -o FILE or -o FOLDER");
  bool folderGiven = false;
  {
    std::string error;
    if (!ExpandFolders(&inputs, &folderGiven, &error)) UsageError(error);
  }

  if (!parameters.empty()) options.settings = ReadParameterFile(parameters);
  for (int32_t k = 0; k < kSettingCount; ++k) {
    if (settingGiven[k]) options.settings.value[k] = given.value[k];
  }

  std::vector<BatchJob> jobs;
  std::string error;
  switch (PlanJobs(inputs, folderGiven, output, folderFormat, &jobs, &error)) {
    case JobPlan::planned:
      break;
    case JobPlan::usageError:
      UsageError(error);
    case JobPlan::folderError:
      std::fprintf(stderr, "hushgrain: %s\n", error.c_str());
      return 1;
  }

  options.progressBar = isatty(STDERR_FILENO) != 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, OnSignal);
  const int32_t failed = RunBatch(jobs, options);
  return failed == 0 ? 0 : 1;
}
