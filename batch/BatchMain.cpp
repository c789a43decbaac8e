// hushgrain IN... -o OUT [options]: the filter over image files, on every core.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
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

#include "params/FileRecord.h"
#include "batch/BatchRun.h"
#include "batch/OutputFile.h"

namespace {

const char kHelp[] =
    "usage: hushgrain IN... -o OUT [options]\n"
    "\n"
    "Reduces luminance noise and colour speckle in PNG, TIFF and JPEG images, with the same\n"
    "result as the Hushgrain plug-in. An IN that is a folder stands for the PNG, TIFF and JPEG\n"
    "files in it (by their names; not those in its sub-folders). With one input file OUT is the\n"
    "output file (its extension gives the format: .png, .tif/.tiff, .jpg/.jpeg) or a folder;\n"
    "otherwise it is a folder, made when missing, that receives each file under its own name.\n"
    "\n"
    "Settings (the plug-in's defaults):\n"
    "  --size N            radius of the luminance smoothing, 1 to 10 pixels (4)\n"
    "  --reduction N       how large a luminance change may be smoothed away, 0 to 100 % (20)\n"
    "  --midtones N        strength in the mid tones, 0 to 100 % (0)\n"
    "  --colors N          how large a colour deviation may be pulled in, 0 to 100 % (0)\n"
    "  --parameters FILE   the settings of a .prm file saved by the plug-in; settings given\n"
    "                      as well take precedence\n"
    "\n"
    "Output:\n"
    "  -o, --output OUT    the output file or folder\n"
    "  --format F          png, tiff or jpeg: the format of the files written into a folder\n"
    "                      (default: each input's own)\n"
    "  --quality N         JPEG quality, 1 to 100 (90)\n"
    "  --png-compression N zlib level of PNG files, 0 (fastest) to 9 (smallest) (6)\n"
    "  --compression C     TIFF compression: none, lzw or deflate (a TIFF input's own, else lzw)\n"
    "  --overwrite         replace existing output files\n"
    "\n"
    "Running:\n"
    "  --threads N         threads to use (default: one per core)\n"
    "  --band-rows N       rows per band of an image (default: four bands per thread, at\n"
    "                      least 64 rows); the result is the same for every value\n"
    "  --json              one line of JSON per file on stdout\n"
    "  -h, --help          this text\n"
    "\n"
    "RGB and RGB with alpha, 8 and 16 bits per sample (JPEG: 8-bit RGB); the alpha channel\n"
    "passes through. Grey images are refused. The ICC profile, EXIF, XMP and the\n"
    "resolution go to the output where its format has a place for them. A file appears only\n"
    "complete. Exit status: 0 all files done, 1 some failed (the others are done), 2 usage error.\n";

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "hushgrain: %s\nTry 'hushgrain --help'.\n", message.c_str());
  std::exit(2);
}

int32_t ParseInteger(const std::string& option, const std::string& text, int32_t low,
                     int32_t high) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != 0 || errno != 0 || value < low || value > high) {
    UsageError(option + " takes a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + ", not '" + text + "'");
  }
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

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithExtension(const std::string& name, FileFormat format) {
  const char* extension = format == FileFormat::png ? ".png"
                          : format == FileFormat::tiff ? ".tif" : ".jpg";
  const size_t dot = name.rfind('.');
  return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + extension;
}

// The image files of a folder by their names, in name order; hidden files are left out.
// False when the folder cannot be read.
bool FolderImages(const std::string& folder, std::vector<std::string>* paths) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name[0] != '.' && FormatFromName(name) != FileFormat::unknown) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : names) {
    if (!IsFolder(prefix + name)) paths->push_back(prefix + name);
  }
  return true;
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
  const char* const settingNames[kSettingCount] = {"--size", "--reduction", "--midtones",
                                                   "--colors"};
  bool settingGiven[kSettingCount] = {false, false, false, false};
  FilterSettings given = options.settings;
  std::set<std::string> seen;
  bool optionsEnded = false;

  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      inputs.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "-h" || argument == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    std::string value;
    bool hasValue = false;
    const size_t equals = argument.find('=');
    if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = argument.substr(equals + 1);
      argument.resize(equals);
      hasValue = true;
    }
    if (argument == "-o") argument = "--output";
    if (!seen.insert(argument).second) UsageError(argument + " is given twice");
    if (argument == "--overwrite" || argument == "--json") {
      if (hasValue) UsageError(argument + " takes no value");
      (argument == "--json" ? options.json : options.overwrite) = true;
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= argc) UsageError(argument + " needs a value");
      value = argv[++i];
    }
    int32_t setting = -1;
    for (int32_t k = 0; k < kSettingCount; ++k) {
      if (argument == settingNames[k]) setting = k;
    }
    if (setting >= 0) {
      given.value[setting] = ParseInteger(argument, value, setting == kSettingSize ? 1 : 0,
                                          setting == kSettingSize ? 10 : 100);
      settingGiven[setting] = true;
    } else if (argument == "--output") {
      output = value;
    } else if (argument == "--parameters") {
      parameters = value;
    } else if (argument == "--format") {
      folderFormat = ParseFormat(value);
    } else if (argument == "--png-compression") {
      options.encode.pngCompression = ParseInteger(argument, value, 0, 9);
    } else if (argument == "--quality") {
      options.encode.jpegQuality = ParseInteger(argument, value, 1, 100);
    } else if (argument == "--compression") {
      options.encode.tiffCompression = ParseCompression(value);
      options.tiffCompressionGiven = true;
    } else if (argument == "--threads") {
      options.threads = ParseInteger(argument, value, 1, 1024);
    } else if (argument == "--band-rows") {
      options.bandRows = ParseInteger(argument, value, 1, kMaxImageHeight);
    } else {
      UsageError("unknown option " + argument);
    }
  }
  if (inputs.empty()) UsageError("no input files");
  if (output.empty()) UsageError("no output: give -o FILE or -o FOLDER");
  // Folders among the inputs give their image files; one that has none is a usage error.
  bool folderGiven = false;
  std::vector<std::string> files;
  for (const std::string& input : inputs) {
    if (!IsFolder(input)) {
      files.push_back(input);
      continue;
    }
    folderGiven = true;
    const size_t before = files.size();
    if (!FolderImages(input, &files)) {
      UsageError(input + ": cannot read the folder: " + std::strerror(errno));
    }
    if (files.size() == before) UsageError(input + ": no PNG, TIFF or JPEG files in the folder");
  }
  inputs.swap(files);

  if (!parameters.empty()) options.settings = ReadParameterFile(parameters);
  for (int32_t k = 0; k < kSettingCount; ++k) {
    if (settingGiven[k]) options.settings.value[k] = given.value[k];
  }

  // One input and an output that is not a folder: OUT is the file. Otherwise OUT is a folder.
  std::vector<BatchJob> jobs(inputs.size());
  const bool toFolder =
      inputs.size() > 1 || folderGiven || IsFolder(output) || output.back() == '/';
  if (!toFolder) {
    jobs[0].input = inputs[0];
    jobs[0].output = output;
    jobs[0].outputFormat = FormatFromName(output);
    if (jobs[0].outputFormat == FileFormat::unknown) {
      UsageError("cannot tell the format of " + output +
                 " from its name (use .png, .tif, .tiff, .jpg or .jpeg)");
    }
    if (folderFormat != FileFormat::unknown) UsageError("--format is for an output folder");
  } else {
    while (output.size() > 1 && output.back() == '/') output.pop_back();
    if (!IsFolder(output) && mkdir(output.c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "hushgrain: %s: cannot make the folder: %s\n", output.c_str(),
                   std::strerror(errno));
      return 1;
    }
    std::set<std::string> names;
    for (size_t i = 0; i < inputs.size(); ++i) {
      BatchJob& job = jobs[i];
      job.input = inputs[i];
      std::string name = BaseName(inputs[i]);
      if (folderFormat != FileFormat::unknown) name = WithExtension(name, folderFormat);
      job.output = output + "/" + name;
      job.outputFormat = folderFormat;
      if (!names.insert(name).second) {
        job.problem = "another input has the same name, " + name + ", in " + output;
      }
    }
  }

  options.progressBar = isatty(STDERR_FILENO) != 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, OnSignal);
  const int32_t failed = RunBatch(jobs, options);
  return failed == 0 ? 0 : 1;
}
