// The hushgrain command as a user runs it, in a folder of its own per test: usage errors and
// settings, parameter files, bad input, outputs that exist or cannot be written, metadata, the
// TIFF layouts, JSON lines, and bands and threads against the reference run of the engine.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/Version.h"
#include "gtest/gtest.h"
#include "params/FileRecord.h"
#include "tests/batch/ExifFixture.h"
#include "batch/ImageFiles.h"
#include "tools/reference/SampleImage.h"

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Names in a folder, the hidden ones (temporaries) included.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

// A TIFF to write with libtiff, its samples contiguous, any other tags the caller's; null when
// it cannot be created.
TIFF* CreateTiff(const std::string& path, uint32_t width, uint32_t height, uint16_t bits,
                 uint16_t samples, uint16_t photometric) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) return nullptr;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  return tiff;
}

class BatchTool : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    work_ = std::string(TEST_WORK_DIR) + "/" + info->test_suite_name() + "." + info->name();
    ASSERT_EQ(std::system(("rm -rf '" + work_ + "' && mkdir -p '" + work_ + "'").c_str()), 0);
  }

  std::string Path(const std::string& name) const { return work_ + "/" + name; }

  // Runs a program with arguments (no quoting needed: our paths are plain), stdout and stderr
  // apart. The tool's stderr is a file, not a terminal, so it draws no progress bar.
  Outcome RunProgram(const std::string& program, const std::string& arguments) const {
    const std::string command = program + " " + arguments + " >'" + Path("stdout") + "' 2>'" +
                                Path("stderr") + "' </dev/null";
    const int status = std::system(command.c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = ReadText(Path("stdout"));
    outcome.err = ReadText(Path("stderr"));
    std::remove(Path("stdout").c_str());
    std::remove(Path("stderr").c_str());
    return outcome;
  }

  Outcome Run(const std::string& arguments) const { return RunProgram(HUSHGRAIN_BATCH, arguments); }

  // The reference sample, written as PNG.
  // A file's pixels as the tool holds them to write them: read, then packed without margins.
  static PackedImage PackedPixels(const std::string& path) {
    DecodedImage source;
    PackedImage packed;
    std::string error;
    EXPECT_TRUE(ReadImage(path, &source, &error)) << error;
    EXPECT_TRUE(AllocatePacked(source.pixels.shape, &packed, &error)) << error;
    for (int32_t y = 0; y < packed.shape.height; ++y) {
      std::memcpy(packed.Row(y), source.pixels.Row(y), size_t(packed.rowBytes));
    }
    return packed;
  }

  std::string Sample(const std::string& name, int32_t width, int32_t height, int32_t depth,
                     bool alpha, uint32_t seed = 7) const {
    SampleOptions options;
    options.width = width;
    options.height = height;
    options.depth = depth;
    options.channels = alpha ? 4 : 3;
    options.seed = seed;
    ImageFile image;
    MakeSampleImage(options, &image);
    std::string error;
    EXPECT_EQ(WriteImageFile(Path(name), image, &error), imageOk) << error;
    return Path(name);
  }

  // With alphaOf, b's alpha is compared with that file's rather than a's.
  bool SamePixels(const std::string& a, const std::string& b,
                  const std::string& alphaOf = "") const {
    const Outcome outcome = RunProgram(BATCH_IMAGE, "same " + a + " " + b + " " + alphaOf);
    EXPECT_NE(outcome.status, 2) << outcome.err;
    return outcome.status == 0;
  }

  std::string work_;
};

TEST_F(BatchTool, HelpAndUsageErrors) {
  const Outcome help = Run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: hushgrain IN... -o OUT"), std::string::npos);
  EXPECT_NE(help.out.find("--parameters FILE"), std::string::npos);
  // The settings' lines come from the plug-in's table of ranges and defaults.
  EXPECT_NE(help.out.find("1 to 10 pixels (4)"), std::string::npos) << help.out;
  const Outcome version = Run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "hushgrain " HUSHGRAIN_VERSION_STRING "\n");

  const std::string in = Sample("in.png", 8, 8, 8, false);
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {in + " -o " + Path("o.png") + " --size 11", "--size takes a whole number from 1 to 10"},
      {in + " -o " + Path("o.png") + " --size=0", "--size takes a whole number from 1 to 10"},
      {in + " -o " + Path("o.png") + " --reduction 101", "from 0 to 100, not '101'"},
      {in + " -o " + Path("o.png") + " --midtones=-1", "--midtones takes"},
      {in + " -o " + Path("o.png") + " --colors 5x", "--colors takes"},
      {in + " -o " + Path("o.png") + " --quality 0", "--quality takes"},
      {in + " -o " + Path("o.png") + " --png-compression 10", "--png-compression takes"},
      {in + " -o " + Path("o.png") + " --threads 0", "--threads takes"},
      {in + " -o " + Path("o.png") + " --compression zip", "--compression takes none"},
      {in + " -o " + Path("o.png") + " --size 3 --size 4", "--size is given twice"},
      {in + " -o " + Path("o.png") + " --sharpen 4", "unknown option --sharpen"},
      {in + " -o " + Path("o.png") + " --sharpen=4", "unknown option --sharpen"},
      {in + " -o " + Path("o.png") + " -x", "unknown option -x"},
      {in + " -o " + Path("o.png") + " --size", "--size needs a value"},
      {in + " -o " + Path("o.bmp"), "cannot tell the format of"},
      {in, "no output"},
      {"-o " + Path("o.png"), "no input files"},
  };
  for (const auto& test : cases) {
    const Outcome outcome = Run(test.arguments);
    EXPECT_EQ(outcome.status, 2) << test.arguments;
    EXPECT_NE(outcome.err.find(test.message), std::string::npos)
        << test.arguments << "\n" << outcome.err;
    EXPECT_FALSE(Exists(Path("o.png")));
  }
}

TEST_F(BatchTool, ParameterFiles) {
  const std::string in = Sample("in.png", 40, 70, 8, false);
  ParameterSet set;
  ResetParameterSet(set);
  set.settings = FilterSettings{{7, 60, 40, 70}};
  uint8_t name[256] = {8, 's', 'o', 'f', 't', '.', 'p', 'r', 'm'};
  uint8_t record[kFileRecordSize];
  PackParameterFileRecord(set, name, record);
  const std::string good(reinterpret_cast<char*>(record), sizeof record);
  WriteBytes(Path("soft.prm"), good);

  // The file's settings, and a setting given beside the file taking precedence.
  ASSERT_EQ(Run(in + " -o " + Path("file.png") + " --parameters " + Path("soft.prm")).status, 0);
  ASSERT_EQ(Run(in + " -o " + Path("options.png") + " --size 7 --reduction 60 --midtones 40 "
                "--colors 70").status, 0);
  EXPECT_TRUE(SamePixels(Path("file.png"), Path("options.png")));
  ASSERT_EQ(Run(in + " -o " + Path("mixed.png") + " --parameters " + Path("soft.prm") +
                " --size 2").status, 0);
  ASSERT_EQ(Run(in + " -o " + Path("mixed-options.png") + " --size 2 --reduction 60 "
                "--midtones 40 --colors 70").status, 0);
  EXPECT_TRUE(SamePixels(Path("mixed.png"), Path("mixed-options.png")));

  // Refused as the plug-in's Load... refuses them, with its messages.
  std::string foreign = good;
  foreign.replace(0, 4, "ABCD");
  std::string type = good;
  type.replace(4, 4, "Data");
  std::string version = good;
  version[11] = 2;
  const struct {
    std::string bytes;
    std::string message;
  } refused[] = {
      {foreign, "These parameters were created by a different plug-in."},
      {good.substr(0, 3), "These parameters were created by a different plug-in."},
      {type, "The filetype of these parameters is unknown."},
      {version, "This version of parameters can not be read."},
  };
  for (const auto& test : refused) {
    WriteBytes(Path("bad.prm"), test.bytes);
    const Outcome outcome = Run(in + " -o " + Path("refused.png") + " --parameters " +
                                Path("bad.prm"));
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find(Path("bad.prm") + ": This plug-in encountered incompatible "
                               "parameters. " + test.message),
              std::string::npos)
        << outcome.err;
    EXPECT_FALSE(Exists(Path("refused.png")));
  }
  // The host's 300-byte block, signature first in little-endian order, named as what it is.
  WriteBytes(Path("host.bin"), "HSUH" + std::string(296, '\0'));
  const Outcome host = Run(in + " -o " + Path("refused.png") + " --parameters " +
                           Path("host.bin"));
  EXPECT_EQ(host.status, 2);
  EXPECT_NE(host.err.find(Path("host.bin") + ": this is a host parameter block (as "
                          "hushgrain-params writes), not a .prm file saved by the plug-in"),
            std::string::npos)
      << host.err;
  EXPECT_FALSE(Exists(Path("refused.png")));
  const Outcome missing = Run(in + " -o " + Path("refused.png") + " --parameters " +
                              Path("none.prm"));
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("none.prm: No such file or directory"), std::string::npos);
}

// The record the plug-in's Save... writes for a file named `name`, built byte by byte: the
// header, reserved word 0, the dialog flag as the dialog holds it (1), the name as a
// length-prefixed string, the four settings, every word big-endian.
std::string SavedRecord(const std::string& name, const FilterSettings& settings) {
  const auto word = [](int32_t value) {
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char(uint32_t(value) >> shift));
    return bytes;
  };
  std::string record = "HUSHPrms" + word(3) + "std " + word(100) + word(0) + word(1);
  record += char(name.size()) + name + std::string(255 - name.size(), '\0');
  for (int32_t value : settings.value) record += word(value);
  return record;
}

// The presets' names as the source folder holds them, sorted.
std::vector<std::string> SourcePresets() {
  std::vector<std::string> names;
  for (const std::string& file : FolderEntries(PRESETS_SOURCE_DIR)) {
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".prm") == 0)
      names.push_back(file.substr(0, file.size() - 4));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(BatchTool, Presets) {
  const std::vector<std::string> names = SourcePresets();
  ASSERT_FALSE(names.empty());
  std::string list;
  std::string known;
  for (const std::string& name : names) {
    list += name + "\n";
    known += (known.empty() ? "" : ", ") + name;
  }
  const Outcome listed = Run("--list-presets");
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, list);

  // A preset is its file of presets/, and settings given beside it take precedence.
  const std::string in = Sample("in.png", 40, 70, 8, false);
  const std::string file = std::string(PRESETS_SOURCE_DIR) + "/moderate.prm";
  for (const std::string& extra : {std::string(), std::string(" --size 2 --colors 0")}) {
    ASSERT_EQ(Run(in + " -o " + Path("preset.png") + " --overwrite --preset moderate" + extra)
                  .status, 0);
    ASSERT_EQ(Run(in + " -o " + Path("file.png") + " --overwrite --parameters " + file + extra)
                  .status, 0);
    EXPECT_TRUE(SamePixels(Path("preset.png"), Path("file.png"))) << extra;
  }
  ASSERT_EQ(Run(in + " -o " + Path("default.png")).status, 0);
  EXPECT_FALSE(SamePixels(Path("preset.png"), Path("default.png")));

  // Only a preset's plain name, never a path, and never beside --parameters.
  const struct {
    std::string arguments;
    std::string message;
  } refused[] = {
      {"--preset soft", "no preset 'soft' (the presets: " + known + ")"},
      {"--preset moderate.prm", "no preset 'moderate.prm' (the presets: " + known + ")"},
      {"--preset ../presets/moderate", "--preset takes the name of a preset (" + known +
                                           "), not '../presets/moderate'"},
      {"--preset " + std::string(PRESETS_SOURCE_DIR) + "/moderate", "not '" +
                                                   std::string(PRESETS_SOURCE_DIR) + "/moderate'"},
      {"--preset ..", "--preset takes the name of a preset"},
      {"--preset moderate --parameters " + file,
       "--preset and --parameters cannot be given together"},
  };
  for (const auto& test : refused) {
    const Outcome outcome = Run(in + " -o " + Path("refused.png") + " " + test.arguments);
    EXPECT_EQ(outcome.status, 2) << test.arguments;
    EXPECT_NE(outcome.err.find(test.message), std::string::npos)
        << test.arguments << "\n" << outcome.err;
    EXPECT_FALSE(Exists(Path("refused.png")));
  }
}

TEST_F(BatchTool, SavedParameters) {
  // With no input, only the file: the plug-in's record, read back with the same pixels.
  const Outcome saved =
      Run("--size 7 --reduction 60 --midtones 40 --colors 70 --save-parameters " +
          Path("soft.prm"));
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out + saved.err, "");
  EXPECT_EQ(ReadText(Path("soft.prm")), SavedRecord("soft.prm", FilterSettings{{7, 60, 40, 70}}));
  const std::string in = Sample("in.png", 40, 70, 8, false);
  ASSERT_EQ(Run(in + " -o " + Path("file.png") + " --parameters " + Path("soft.prm")).status, 0);
  ASSERT_EQ(Run(in + " -o " + Path("options.png") + " --size 7 --reduction 60 --midtones 40 "
                "--colors 70").status, 0);
  EXPECT_TRUE(SamePixels(Path("file.png"), Path("options.png")));

  // The settings as they are given: a file's or a preset's, with the options over them; and
  // every preset saved again is its file, byte for byte.
  ASSERT_EQ(Run("--parameters " + Path("soft.prm") + " --colors 5 --save-parameters " +
                Path("mixed.prm")).status, 0);
  EXPECT_EQ(ReadText(Path("mixed.prm")), SavedRecord("mixed.prm", FilterSettings{{7, 60, 40, 5}}));
  for (const std::string& name : SourcePresets()) {
    ASSERT_EQ(Run("--preset " + name + " --save-parameters " + Path(name + ".prm")).status, 0);
    EXPECT_EQ(ReadText(Path(name + ".prm")),
              ReadText(std::string(PRESETS_SOURCE_DIR) + "/" + name + ".prm")) << name;
  }

  // Beside a run, written first; an existing file only replaced with --overwrite.
  ASSERT_EQ(Run(in + " -o " + Path("run.png") + " --size 3 --save-parameters " +
                Path("run.prm")).status, 0);
  EXPECT_TRUE(Exists(Path("run.png")));
  EXPECT_EQ(ReadText(Path("run.prm")), SavedRecord("run.prm", FilterSettings{{3, 20, 0, 0}}));
  const Outcome exists = Run("--size 2 --save-parameters " + Path("soft.prm"));
  EXPECT_EQ(exists.status, 1);
  EXPECT_NE(exists.err.find("soft.prm: exists (give --overwrite to replace it)"),
            std::string::npos) << exists.err;
  EXPECT_EQ(ReadText(Path("soft.prm")), SavedRecord("soft.prm", FilterSettings{{7, 60, 40, 70}}));
  ASSERT_EQ(Run("--size 2 --overwrite --save-parameters " + Path("soft.prm")).status, 0);
  EXPECT_EQ(ReadText(Path("soft.prm")), SavedRecord("soft.prm", FilterSettings{{2, 20, 0, 0}}));

  // An output needs inputs; a file that cannot be written is named, and nothing is left.
  const Outcome noInput = Run("--save-parameters " + Path("lone.prm") + " -o " + Path("o.png"));
  EXPECT_EQ(noInput.status, 2);
  EXPECT_NE(noInput.err.find("-o without input files"), std::string::npos) << noInput.err;
  EXPECT_FALSE(Exists(Path("lone.prm")));
  const Outcome unwritable = Run("--save-parameters /proc/self/soft.prm");
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("/proc/self/soft.prm: cannot create a file in /proc/self"),
            std::string::npos) << unwritable.err;
  std::vector<std::string> expected = {"file.png", "in.png",  "mixed.prm", "options.png",
                                       "run.png",  "run.prm", "soft.prm"};
  for (const std::string& name : SourcePresets()) expected.push_back(name + ".prm");
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> left = FolderEntries(work_);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, expected);
}

// Truncated, corrupt and unsupported files: a message naming the file and the reason, no
// output and no temporary left for them, and the good file of the same batch still done.
TEST_F(BatchTool, BadInputGivesNoOutput) {
  const std::string png8 = Sample("good.png", 50, 60, 8, false);
  Sample("rgba16.png", 50, 60, 16, true);
  ASSERT_EQ(RunProgram(BATCH_IMAGE, "convert " + png8 + " " + Path("good.jpg")).status, 0);
  ASSERT_EQ(RunProgram(BATCH_IMAGE, "convert " + Path("rgba16.png") + " " + Path("good.tif") +
                       " none").status, 0);
  const std::string pngBytes = ReadText(png8);
  const std::string jpegBytes = ReadText(Path("good.jpg"));
  const std::string tiffBytes = ReadText(Path("good.tif"));

  std::string pngCrc = pngBytes;
  pngCrc[pngBytes.find("IDAT") + 40] ^= 0x55;
  std::string jpegScan = jpegBytes;
  for (size_t i = jpegBytes.size() / 2; i < jpegBytes.size() / 2 + 64; ++i) jpegScan[i] = '\xff';
  // The first directory's offset pointing past the end of the file.
  std::string tiffDirectory = tiffBytes;
  tiffDirectory.replace(4, 4, std::string("\xff\xff\xff\x7f", 4));
  // Strips cut off: the directory (written last) kept, the pixel data ending early.
  std::string tiffStrips = tiffBytes;
  {
    uint32_t directory = 0;
    std::memcpy(&directory, tiffBytes.data() + 4, 4);  // little-endian on this machine
    ASSERT_GT(directory, 4000u);
    tiffStrips = tiffBytes.substr(0, 8) + tiffBytes.substr(directory);
    const uint32_t moved = 8;
    tiffStrips.replace(4, 4, reinterpret_cast<const char*>(&moved), 4);
  }
  const struct {
    std::string name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"cut.png", pngBytes.substr(0, pngBytes.size() / 2), "the file ends early (truncated)"},
      {"crc.png", pngCrc, "corrupt PNG: IDAT: "},
      {"cut.jpg", jpegBytes.substr(0, jpegBytes.size() / 2), "Premature end of JPEG file"},
      {"scan.jpg", jpegScan, "corrupt JPEG"},
      {"cut.tif", tiffBytes.substr(0, tiffBytes.size() / 2), "corrupt TIFF"},
      {"directory.tif", tiffDirectory, "corrupt TIFF"},
      {"strips.tif", tiffStrips, "corrupt TIFF"},
      {"empty.png", "", "an empty file"},
      {"text.png", "not an image at all", "not a PNG, TIFF or JPEG file"},
  };
  // A later JFIF revision gives the library only a notice: the file is read.
  std::string jfif2 = jpegBytes;
  jfif2[jpegBytes.find(std::string("JFIF\0", 5)) + 5] = 2;
  WriteBytes(Path("jfif2.jpg"), jfif2);
  std::string arguments = png8 + " " + Path("jfif2.jpg");
  for (const auto& test : cases) {
    WriteBytes(Path(test.name), test.bytes);
    arguments += " " + Path(test.name);
  }
  const Outcome outcome = Run(arguments + " -o " + Path("out"));
  EXPECT_EQ(outcome.status, 1);
  for (const auto& test : cases) {
    EXPECT_NE(outcome.err.find("hushgrain: " + Path(test.name) + ": "), std::string::npos)
        << test.name << "\n" << outcome.err;
    EXPECT_NE(outcome.err.find(test.reason), std::string::npos) << test.name << "\n"
                                                                << outcome.err;
  }
  std::vector<std::string> written = FolderEntries(Path("out"));
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"good.png", "jfif2.jpg"}));

  // A file refused at its header or first directory is closed all the same.
  const size_t open = FolderEntries("/proc/self/fd").size();
  for (const char* name : {"directory.tif", "cut.tif", "text.png"}) {
    DecodedImage image;
    std::string error;
    EXPECT_FALSE(ReadImage(Path(name), &image, &error));
  }
  EXPECT_EQ(FolderEntries("/proc/self/fd").size(), open);
}

TEST_F(BatchTool, GreyAndUnfittingFormatsAreRefused) {
  // A grey TIFF, made with libtiff.
  TIFF* tiff = CreateTiff(Path("grey.tif"), 4, 2, 8, 1, PHOTOMETRIC_MINISBLACK);
  ASSERT_NE(tiff, nullptr);
  uint8_t row[4] = {1, 2, 3, 4};
  TIFFWriteScanline(tiff, row, 0, 0);
  TIFFWriteScanline(tiff, row, 1, 0);
  TIFFClose(tiff);
  Sample("rgba.png", 10, 10, 8, true);
  Sample("deep.png", 10, 10, 16, false);

  const Outcome grey = Run(Path("grey.tif") + " -o " + Path("grey-out.tif"));
  EXPECT_EQ(grey.status, 1);
  EXPECT_NE(grey.err.find("grey.tif: a grey image: the filter works on RGB images"),
            std::string::npos) << grey.err;
  const Outcome alpha = Run(Path("rgba.png") + " -o " + Path("rgba.jpg"));
  EXPECT_EQ(alpha.status, 1);
  EXPECT_NE(alpha.err.find("rgba.jpg: JPEG has no alpha channel"), std::string::npos);
  const Outcome deep = Run(Path("deep.png") + " -o " + Path("deep.jpg"));
  EXPECT_EQ(deep.status, 1);
  EXPECT_NE(deep.err.find("deep.jpg: JPEG holds 8 bits per sample"), std::string::npos);
  for (const char* name : {"grey-out.tif", "rgba.jpg", "deep.jpg"}) EXPECT_FALSE(Exists(Path(name)));
}

// TIFFs of a kind the filter does not take are refused by what they are, not by tag numbers.
TEST_F(BatchTool, UnfittingTiffsAreNamed) {
  struct Case {
    const char* name;
    uint16_t photometric, samples, bits, sampleFormat;
    const char* message;
  };
  const Case cases[] = {
      {"cmyk.tif", PHOTOMETRIC_SEPARATED, 4, 8, SAMPLEFORMAT_UINT,
       "CMYK images are not supported (RGB only)"},
      {"half.tif", PHOTOMETRIC_RGB, 3, 16, SAMPLEFORMAT_IEEEFP,
       "floating-point samples are not supported"},
      {"float.tif", PHOTOMETRIC_RGB, 3, 32, SAMPLEFORMAT_IEEEFP,
       "floating-point samples are not supported"},
  };
  for (const Case& c : cases) {
    TIFF* tiff = CreateTiff(Path(c.name), 4, 2, c.bits, c.samples, c.photometric);
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, c.sampleFormat);
    std::vector<uint8_t> row(size_t(TIFFScanlineSize(tiff)), 0);
    TIFFWriteScanline(tiff, row.data(), 0, 0);
    TIFFWriteScanline(tiff, row.data(), 1, 0);
    TIFFClose(tiff);
    const Outcome outcome = Run(Path(c.name) + " -o " + Path("out.tif"));
    EXPECT_EQ(outcome.status, 1) << c.name;
    EXPECT_NE(outcome.err.find(std::string(c.name) + ": " + c.message), std::string::npos)
        << outcome.err;
    EXPECT_FALSE(Exists(Path("out.tif")));
  }
}

// A folder among the inputs stands for its PNG, TIFF and JPEG files, by their names: not its
// other or hidden files, nor its sub-folders.
TEST_F(BatchTool, FoldersAsInputs) {
  ASSERT_EQ(mkdir(Path("photos").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(Path("photos/sub.png").c_str(), 0777), 0);
  const std::string a = Sample("photos/a.png", 30, 20, 8, false);
  Sample("photos/.hidden.png", 30, 20, 8, false);
  Sample("photos/sub.png/d.png", 30, 20, 8, false);
  ASSERT_EQ(RunProgram(BATCH_IMAGE, "convert " + a + " " + Path("photos/b.TIF") + " lzw").status, 0);
  WriteBytes(Path("photos/notes.txt"), "not an image");
  const std::string single = Sample("c.png", 30, 20, 16, true);

  const Outcome outcome = Run(Path("photos") + " " + single + " -o " + Path("out"));
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  std::vector<std::string> names = FolderEntries(Path("out"));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.TIF", "c.png"}));
  // A folder alone still means an output folder.
  EXPECT_EQ(Run(Path("photos") + " -o " + Path("alone")).status, 0);
  EXPECT_EQ(Run(a + " -o " + Path("a.png")).status, 0);
  EXPECT_TRUE(SamePixels(Path("alone/a.png"), Path("a.png")));
  EXPECT_TRUE(SamePixels(Path("out/a.png"), Path("a.png")));

  ASSERT_EQ(mkdir(Path("empty").c_str(), 0777), 0);
  WriteBytes(Path("empty/readme.txt"), "no images");
  const Outcome empty = Run(Path("empty") + " -o " + Path("none"));
  EXPECT_EQ(empty.status, 2);
  EXPECT_NE(empty.err.find("empty: no PNG, TIFF or JPEG files in the folder"), std::string::npos)
      << empty.err;
  EXPECT_FALSE(Exists(Path("none")));
}

TEST_F(BatchTool, OutputsThatExistOrCannotBeWritten) {
  const std::string in = Sample("in.png", 30, 20, 8, false);
  WriteBytes(Path("out.png"), "keep me");
  const Outcome exists = Run(in + " -o " + Path("out.png"));
  EXPECT_EQ(exists.status, 1);
  EXPECT_NE(exists.err.find("out.png: exists (give --overwrite to replace it)"),
            std::string::npos);
  EXPECT_EQ(ReadText(Path("out.png")), "keep me");
  EXPECT_EQ(Run(in + " -o " + Path("out.png") + " --overwrite").status, 0);
  EXPECT_TRUE(SamePixels(Path("out.png"), Path("out.png")));

  // Two inputs of the same name for one folder: the second is refused, the first done.
  ASSERT_EQ(mkdir(Path("other").c_str(), 0777), 0);
  Sample("other/in.png", 30, 20, 8, false);
  const Outcome twice = Run(in + " " + Path("other/in.png") + " -o " + Path("folder"));
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("another input has the same name, in.png"), std::string::npos);
  EXPECT_EQ(FolderEntries(Path("folder")), std::vector<std::string>{"in.png"});

  // Folders nobody may write into, root included.
  const Outcome file = Run(in + " -o /proc/self/out.png");
  EXPECT_EQ(file.status, 1);
  EXPECT_NE(file.err.find("/proc/self/out.png: cannot create a file in /proc/self"),
            std::string::npos) << file.err;
  const Outcome folder = Run(in + " " + in + " -o /proc/hushgrain-out");
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(folder.err.find("/proc/hushgrain-out: cannot make the folder"), std::string::npos);
  if (geteuid() != 0) {
    ASSERT_EQ(mkdir(Path("locked").c_str(), 0555), 0);
    const Outcome locked = Run(in + " -o " + Path("locked/out.png"));
    EXPECT_EQ(locked.status, 1);
    EXPECT_NE(locked.err.find("cannot create a file in"), std::string::npos);
    EXPECT_TRUE(FolderEntries(Path("locked")).empty());
  }
}

// A small ICC profile that libpng accepts: a header for an RGB display profile with an XYZ
// connection space and the D50 illuminant, and one tag, the white point, followed by varied
// bytes (libpng's reader refuses a profile whose compressed form is too short).
std::vector<uint8_t> TestProfile() {
  std::vector<uint8_t> profile(228, 0);
  const auto put32 = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) profile[at + i] = uint8_t(value >> (24 - 8 * i));
  };
  for (size_t i = 164; i < profile.size(); ++i) profile[i] = uint8_t(i * 37 + 11);
  put32(0, 228);
  put32(128, 1);
  std::memcpy(&profile[132], "wtpt", 4);
  put32(136, 144);
  put32(140, 20);
  std::memcpy(&profile[144], "XYZ ", 4);
  put32(152, 0x0000F6D6);
  put32(156, 0x00010000);
  put32(160, 0x0000D32D);
  put32(8, 0x02100000);
  std::memcpy(&profile[12], "mntrRGB XYZ ", 12);
  std::memcpy(&profile[36], "acsp", 4);
  put32(68, 0x0000F6D6);
  put32(72, 0x00010000);
  put32(76, 0x0000D32D);
  return profile;
}

TEST_F(BatchTool, MetadataSurvives) {
  const std::string plain = Sample("plain.png", 33, 21, 8, false);
  const PackedImage packed = PackedPixels(plain);
  ASSERT_FALSE(HasFailure());
  std::string error;
  ImageMetadata metadata;
  metadata.icc = TestProfile();
  metadata.exif = exif_fixture::MakeExifBlockByHand(true);
  metadata.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">hushgrain test</x:xmpmeta>";
  metadata.resolutionX = 300;
  metadata.resolutionY = 150;
  for (const char* name : {"tagged.png", "tagged.jpg", "tagged.tif"}) {
    const int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_TRUE(WriteImage(fd, name, FormatFromName(name), packed, metadata, EncodeOptions(),
                           &error)) << error;
  }
  // From each format into each. The EXIF block passes between PNG and JPEG as it is; through
  // TIFF its entries are the same, the block made anew.
  for (const char* from : {"png", "jpg", "tif"}) {
    for (const char* to : {"png", "jpg", "tif"}) {
      const std::string out = Path(std::string("from-") + from + "." + to);
      ASSERT_EQ(Run(Path(std::string("tagged.") + from) + " -o " + out + " --size 3 "
                    "--reduction 50 --colors 50").status, 0);
      DecodedImage result;
      ASSERT_TRUE(ReadImage(out, &result, &error)) << error;
      const ImageMetadata& got = result.metadata;
      SCOPED_TRACE(out);
      EXPECT_EQ(got.icc, metadata.icc);
      EXPECT_EQ(got.xmp, metadata.xmp);
      exif_fixture::ExpectPhotographEntries(got.exif);
      if (std::string(from) != "tif" && std::string(to) != "tif") {
        EXPECT_EQ(got.exif, metadata.exif);
      }
      if (std::string(to) == "tif") exif_fixture::ExpectLibtiffFindsExif(out);
      EXPECT_NEAR(got.resolutionX, 300, 0.05);
      EXPECT_NEAR(got.resolutionY, 150, 0.05);
    }
  }
}

// EXIF of TIFF files of both byte orders, written by hand, into each format; a TIFF whose EXIF
// is unsound is filtered all the same, without it.
TEST_F(BatchTool, ExifOfTiffInputs) {
  using exif_fixture::MakeImageWithExif;
  WriteBytes(Path("intel.tif"), MakeImageWithExif(false).bytes);
  WriteBytes(Path("motorola.tif"), MakeImageWithExif(true).bytes);
  exif_fixture::Tiff unsound = MakeImageWithExif(false);
  const uint32_t exifPointer = unsound.entries.at({0, 34665}) + 8;
  unsound.bytes.replace(exifPointer, 4, std::string("\xf0\xff\xff\x0f", 4));
  WriteBytes(Path("unsound.tif"), unsound.bytes);
  for (const char* in : {"intel", "motorola", "unsound"}) {
    for (const char* to : {"tif", "png", "jpg"}) {
      const std::string out = Path(std::string(in) + "-out." + to);
      SCOPED_TRACE(out);
      const Outcome outcome = Run(Path(std::string(in) + ".tif") + " -o " + out + " --size 2");
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(outcome.err, "");
      DecodedImage result;
      std::string error;
      ASSERT_TRUE(ReadImage(out, &result, &error)) << error;
      if (std::string(in) == "unsound") {
        EXPECT_TRUE(result.metadata.exif.empty());
        continue;
      }
      exif_fixture::ExpectPhotographEntries(result.metadata.exif);
      if (std::string(to) == "tif") exif_fixture::ExpectLibtiffFindsExif(out);
    }
  }
}

// The Orientation in a file without EXIF or GPS entries, into each format: a TIFF's own tag, and
// a PNG's or JPEG's EXIF block of a first directory alone. Read back by our parser from every
// output and by libtiff from a TIFF.
TEST_F(BatchTool, OrientationWithoutExifSurvives) {
  const std::string plain = Sample("plain.png", 20, 12, 8, false);
  const PackedImage packed = PackedPixels(plain);
  ASSERT_FALSE(HasFailure());
  std::string error;
  const std::string block = exif_fixture::MakeTiff(true, "", {{{274, 3, {6}}}}).bytes;
  ImageMetadata firstOnly;
  firstOnly.exif.assign(block.begin(), block.end());
  for (const char* name : {"first.png", "first.jpg"}) {
    const int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_TRUE(WriteImage(fd, name, FormatFromName(name), packed, firstOnly, EncodeOptions(),
                           &error)) << error;
  }
  TIFF* tiff = CreateTiff(Path("tagged.tif"), uint32_t(packed.shape.width),
                          uint32_t(packed.shape.height), 8, 3, PHOTOMETRIC_RGB);
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
  for (int32_t y = 0; y < packed.shape.height; ++y) {
    ASSERT_GE(TIFFWriteScanline(tiff, packed.Row(y), uint32_t(y), 0), 0);
  }
  TIFFClose(tiff);

  for (const char* in : {"tagged.tif", "first.jpg", "first.png"}) {
    for (const char* to : {"tif", "png", "jpg"}) {
      const std::string out = Path(std::string(in) + "-out." + to);
      SCOPED_TRACE(out);
      const Outcome outcome = Run(Path(in) + " -o " + out + " --size 2");
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      DecodedImage result;
      ASSERT_TRUE(ReadImage(out, &result, &error)) << error;
      ExifDirectories directories;
      EXPECT_TRUE(ReadExifDirectories(MemoryBytes(result.metadata.exif), &directories));
      EXPECT_EQ(exif_fixture::AsFields(directories.first, directories.bigEndian),
                (std::vector<exif_fixture::Field>{{274, 3, {6}}}));
      EXPECT_FALSE(directories.HasExif() || directories.HasGps());
      if (std::string(to) != "tif") continue;
      tiff = TIFFOpen(out.c_str(), "r");
      ASSERT_NE(tiff, nullptr);
      uint16_t orientation = 0;
      uint64_t exif = 0;
      EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation));
      EXPECT_EQ(orientation, ORIENTATION_RIGHTTOP);
      EXPECT_FALSE(TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exif));
      TIFFClose(tiff);
    }
  }
}

// A 16-bit alpha holding every value, through PNG and TIFF in and out: the filter changes the
// colours, the alpha comes out as it went in. The outputs are read by libtiff and by the
// reference tools' PNG reader, apart from the tool's own decoders.
TEST_F(BatchTool, SixteenBitAlphaIsKeptExactly) {
  SampleOptions options;
  options.width = 256;
  options.height = 256;
  options.depth = 16;
  options.channels = 4;
  ImageFile image;
  MakeSampleImage(options, &image);
  for (size_t i = 0; i < 65536; ++i) image.samples[i * 4 + 3] = uint16_t(i);
  std::string error;
  ASSERT_EQ(WriteImageFile(Path("in.png"), image, &error), imageOk) << error;
  TIFF* tiff = CreateTiff(Path("in.tif"), 256, 256, 16, 4, PHOTOMETRIC_RGB);
  ASSERT_NE(tiff, nullptr);
  const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
  TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
  for (uint32_t y = 0; y < 256; ++y) {
    ASSERT_GE(TIFFWriteScanline(tiff, &image.samples[y * 256 * 4], y, 0), 0);
  }
  TIFFClose(tiff);

  for (const char* in : {"in.png", "in.tif"}) {
    for (const char* to : {"png", "tif"}) {
      const std::string out = Path(std::string(in) + "-out." + to);
      SCOPED_TRACE(out);
      const Outcome outcome = Run(Path(in) + " -o " + out + " --size 6 --reduction 80");
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      std::vector<uint16_t> samples;
      if (std::string(to) == "png") {
        ImageFile result;
        ASSERT_EQ(ReadImageFile(out, &result, &error), imageOk) << error;
        ASSERT_EQ(result.samples.size(), image.samples.size());
        samples = result.samples;
      } else {
        tiff = TIFFOpen(out.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        samples.resize(image.samples.size());
        for (uint32_t y = 0; y < 256; ++y) {
          ASSERT_GE(TIFFReadScanline(tiff, &samples[y * 256 * 4], y, 0), 0);
        }
        TIFFClose(tiff);
      }
      size_t alphaChanged = 0, colourChanged = 0;
      for (size_t i = 0; i < samples.size(); ++i) {
        (i % 4 == 3 ? alphaChanged : colourChanged) += samples[i] != image.samples[i];
      }
      EXPECT_EQ(alphaChanged, 0u);
      EXPECT_GT(colourChanged, 0u);
    }
  }
}

// A small file whose tiles are declared far larger than its image is refused before a buffer of
// their size is asked for, and leaves nothing behind.
TEST_F(BatchTool, TilesLargerThanTheImageAreRefused) {
  TIFF* tiff = CreateTiff(Path("small.tif"), 16, 16, 8, 3, PHOTOMETRIC_RGB);
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
  TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
  std::vector<uint8_t> tile(size_t(TIFFTileSize(tiff)), 0);
  ASSERT_GE(TIFFWriteTile(tiff, tile.data(), 0, 0, 0, 0), 0);
  TIFFClose(tiff);
  const std::string small = ReadText(Path("small.tif"));

  // The tile size's entries in the directory (little-endian on this machine), rewritten.
  const auto withTiles = [&](uint32_t width, uint32_t height) {
    std::string bytes = small;
    uint32_t directory = 0;
    uint16_t count = 0;
    std::memcpy(&directory, bytes.data() + 4, 4);
    std::memcpy(&count, bytes.data() + directory, 2);
    for (uint16_t i = 0; i < count; ++i) {
      char* entry = &bytes[directory + 2 + i * 12u];
      uint16_t tag = 0, type = 0;
      std::memcpy(&tag, entry, 2);
      std::memcpy(&type, entry + 2, 2);
      const uint32_t value = tag == TIFFTAG_TILEWIDTH ? width : height;
      if (tag != TIFFTAG_TILEWIDTH && tag != TIFFTAG_TILELENGTH) continue;
      const uint16_t shortType = TIFF_SHORT, longType = TIFF_LONG;
      std::memcpy(entry + 2, value > 0xffff ? &longType : &type, 2);
      if (value > 0xffff || type == TIFF_LONG) {
        std::memcpy(entry + 8, &value, 4);
      } else {
        const uint16_t value16 = uint16_t(value);
        std::memcpy(entry + 2, &shortType, 2);
        std::memcpy(entry + 8, &value16, 2);
      }
    }
    return bytes;
  };
  const struct {
    const char* name;
    uint32_t width, height;
  } cases[] = {
      {"wide.tif", 16384, 16384},
      {"tall.tif", 16, 1u << 30},
      {"huge.tif", 65536, 65536},
  };
  for (const auto& test : cases) {
    WriteBytes(Path(test.name), withTiles(test.width, test.height));
    const Outcome outcome = Run(Path(test.name) + " -o " + Path("out/"));
    EXPECT_EQ(outcome.status, 1) << test.name;
    EXPECT_NE(outcome.err.find(std::string(test.name) + ": corrupt TIFF: its tiles (" +
                               std::to_string(test.width) + " x " + std::to_string(test.height) +
                               ") are larger than the image (16 x 16)"),
              std::string::npos)
        << outcome.err;
    EXPECT_EQ(FolderEntries(Path("out")), std::vector<std::string>{});
  }
}

// Strips that claim far more bytes than their pixels can take up (ten times over, and 4 KB) are
// refused in one line before any is read, and leave no output or temporary; under the sanitizer
// no allocation may pass 64 MB meanwhile. Rows per strip past the image's height only mean
// one strip.
TEST_F(BatchTool, StripsLargerThanTheImageNeedsAreRefused) {
  std::string pixels(16 * 16 * 3, '\0');
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = char(i * 37 + i / 48);
  // A 16 x 16 RGB image in strips, uncompressed (1) or Deflate (8); the first strip's byte
  // count as given (0: its own), the file holding every byte that it claims up to 64 KB.
  const auto image = [&](uint32_t compression, uint32_t rowsPerStrip, uint32_t byteCount) {
    const size_t stripBytes = size_t(std::min(rowsPerStrip, 16u)) * 16 * 3;
    std::string data;
    std::vector<uint32_t> offsets, counts;
    for (size_t at = 0; at < pixels.size(); at += stripBytes) {
      std::string strip = pixels.substr(at, stripBytes);
      if (compression == 8) {
        uLongf length = compressBound(uLong(strip.size()));
        std::string deflated(length, '\0');
        EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&deflated[0]), &length,
                            reinterpret_cast<const Bytef*>(strip.data()), uLong(strip.size()), 9),
                  Z_OK);
        strip = deflated.substr(0, length);
      }
      const uint32_t count = at == 0 && byteCount != 0 ? byteCount : uint32_t(strip.size());
      if (count <= (64u << 10)) strip.resize(count, '\0');
      offsets.push_back(uint32_t(8 + data.size()));
      counts.push_back(count);
      data += strip + std::string(strip.size() % 2, '\0');
    }
    return exif_fixture::MakeTiff(false, data,
                                  {{{256, 3, {16}},
                                    {257, 3, {16}},
                                    {258, 3, {8, 8, 8}},
                                    {259, 3, {compression}},
                                    {262, 3, {2}},
                                    {273, 4, offsets},
                                    {277, 3, {3}},
                                    {278, 4, {rowsPerStrip}},
                                    {279, 4, counts},
                                    {284, 3, {1}}}})
        .bytes;
  };
  const std::string program =
      "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_allocation_size_mb=64 " HUSHGRAIN_BATCH;
  const uint32_t gigabytes = 0xFFFFFF00u;
  const struct {
    const char* name;
    uint32_t compression, rowsPerStrip, byteCount;
    int decoded;  // the first strip's bytes of pixels
  } refused[] = {
      {"none-4gb.tif", 1, 8, gigabytes, 384},
      {"deflate-4gb.tif", 8, 8, gigabytes, 384},
      {"deflate-200mb.tif", 8, 16, 200u << 20, 768},
      {"one-strip-4gb.tif", 8, 0xFFFFFFFFu, gigabytes, 768},
      {"just-too-many.tif", 8, 16, 768 * 10 + 4096 + 1, 768},
  };
  for (const auto& test : refused) {
    SCOPED_TRACE(test.name);
    WriteBytes(Path(test.name), image(test.compression, test.rowsPerStrip, test.byteCount));
    const Outcome outcome = RunProgram(program, Path(test.name) + " -o " + Path("out/"));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "hushgrain: " + Path(test.name) + ": corrupt TIFF: strip 0 claims " +
                               std::to_string(test.byteCount) + " bytes, far more than its " +
                               std::to_string(test.decoded) + " bytes of pixels need\n");
    EXPECT_EQ(FolderEntries(Path("out")), std::vector<std::string>{});
  }
  const struct {
    const char* name;
    uint32_t compression, rowsPerStrip, byteCount;
  } accepted[] = {
      {"none.tif", 1, 0xFFFFFFFFu, 0},
      {"deflate.tif", 8, 0xFFFFFFFFu, 0},
      {"most.tif", 8, 16, 768 * 10 + 4096},
  };
  for (const auto& test : accepted) {
    SCOPED_TRACE(test.name);
    WriteBytes(Path(test.name), image(test.compression, test.rowsPerStrip, test.byteCount));
    const Outcome outcome = RunProgram(program, Path(test.name) + " -o " + Path("out/"));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The same pixels in each, so the same filtered output.
    EXPECT_TRUE(SamePixels(Path("out/none.tif"), Path("out/") + test.name));
  }
}

// JPEG-compressed TIFF in subsampled YCbCr, as strips and as tiles, read as the RGB that libtiff's
// own RGBA reader makes of it, and filtered.
TEST_F(BatchTool, JpegTiffInYCbCr) {
  if (!TIFFIsCODECConfigured(COMPRESSION_JPEG)) GTEST_SKIP() << "libtiff without JPEG";
  const uint32_t width = 45, height = 37;
  DecodedImage source;
  std::string error;
  ASSERT_TRUE(ReadImage(Sample("source.png", int32_t(width), int32_t(height), 8, false), &source,
                        &error)) << error;
  for (const bool tiled : {false, true}) {
    SCOPED_TRACE(tiled);
    const std::string in = Path(tiled ? "tiles.tif" : "strips.tif");
    TIFF* tiff = CreateTiff(in, width, height, 8, 3, PHOTOMETRIC_YCBCR);
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    if (tiled) {
      TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
      TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
      std::vector<uint8_t> tile(size_t(TIFFTileSize(tiff)), 0);
      for (uint32_t top = 0; top < height; top += 16) {
        for (uint32_t left = 0; left < width; left += 16) {
          std::fill(tile.begin(), tile.end(), 0);
          for (uint32_t r = 0; r < 16 && top + r < height; ++r) {
            std::memcpy(&tile[r * 16 * 3], source.pixels.Row(int32_t(top + r)) + left * 3,
                        std::min<size_t>(16, width - left) * 3);
          }
          ASSERT_GE(TIFFWriteTile(tiff, tile.data(), left, top, 0, 0), 0);
        }
      }
    } else {
      TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
      for (uint32_t y = 0; y < height; ++y) {
        ASSERT_GE(TIFFWriteScanline(tiff, source.pixels.Row(int32_t(y)), y, 0), 0);
      }
    }
    TIFFClose(tiff);

    tiff = TIFFOpen(in.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::vector<uint32_t> rgba(size_t(width) * height);
    ASSERT_EQ(TIFFReadRGBAImageOriented(tiff, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0),
              1);
    TIFFClose(tiff);
    DecodedImage read;
    ASSERT_TRUE(ReadImage(in, &read, &error)) << error;
    ASSERT_EQ(read.pixels.shape.channels, 3);
    bool same = true;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t pixel = rgba[y * width + x];
        const uint8_t* got = read.pixels.Row(int32_t(y)) + x * 3;
        same = same && got[0] == TIFFGetR(pixel) && got[1] == TIFFGetG(pixel) &&
               got[2] == TIFFGetB(pixel);
      }
    }
    EXPECT_TRUE(same);
    const Outcome outcome = Run(in + " -o " + Path("out.png") + " --overwrite");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
  }
}

// TIFF in the layouts the tool reads: tiles (cut at the image's edges) and strips, uncompressed,
// LZW and Deflate; written back in each compression.
TEST_F(BatchTool, TiffLayoutsAndCompressions) {
  for (const int32_t depth : {8, 16}) {
    SCOPED_TRACE(depth);
    const std::string png = Sample("source.png", 45, 37, depth, true, 11);
    const PackedImage packed = PackedPixels(png);
    ASSERT_FALSE(HasFailure());
    std::string error;
    HostRowsToFile(packed, 0, packed.shape.height);
    for (const uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
      const std::string tiled = Path("tiled-" + std::to_string(compression) + ".tif");
      TIFF* tiff = CreateTiff(tiled, 45, 37, uint16_t(depth), 4, PHOTOMETRIC_RGB);
      ASSERT_NE(tiff, nullptr);
      const uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
      TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
      TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
      TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
      TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
      const size_t pixelBytes = size_t(packed.shape.PixelBytes());
      std::vector<uint8_t> tile(size_t(TIFFTileSize(tiff)), 0);
      for (uint32_t top = 0; top < 37; top += 16) {
        for (uint32_t left = 0; left < 45; left += 16) {
          std::fill(tile.begin(), tile.end(), 0);
          for (uint32_t r = 0; r < 16 && top + r < 37; ++r) {
            std::memcpy(&tile[r * 16 * pixelBytes], packed.Row(int32_t(top + r)) + left * pixelBytes,
                        std::min<size_t>(16, 45 - left) * pixelBytes);
          }
          ASSERT_GE(TIFFWriteTile(tiff, tile.data(), left, top, 0, 0), 0);
        }
      }
      TIFFClose(tiff);
      EXPECT_TRUE(SamePixels(tiled, png));

      const std::string filtered = Path("filtered.png");
      ASSERT_EQ(Run(png + " -o " + filtered + " --overwrite --size 5 --reduction 70 "
                    "--colors 60").status, 0);
      for (const char* written : {"none", "lzw", "deflate"}) {
        const std::string out = Path(std::string("out-") + written + ".tif");
        ASSERT_EQ(Run(tiled + " -o " + out + " --overwrite --compression " + written +
                      " --size 5 --reduction 70 --colors 60").status, 0);
        EXPECT_TRUE(SamePixels(out, filtered)) << written;
        TIFF* check = TIFFOpen(out.c_str(), "r");
        ASSERT_NE(check, nullptr);
        uint16_t got = 0;
        TIFFGetFieldDefaulted(check, TIFFTAG_COMPRESSION, &got);
        TIFFClose(check);
        EXPECT_EQ(got, std::string(written) == "none" ? COMPRESSION_NONE
                       : std::string(written) == "lzw" ? COMPRESSION_LZW
                                                       : COMPRESSION_ADOBE_DEFLATE);
      }
    }
  }
}

// Strips of 256 KB compressed on several threads: LZW long enough to fill its table many times.
TEST_F(BatchTool, LargeCompressedTiffs) {
  for (const int32_t depth : {8, 16}) {
    const std::string png = Sample("large.png", 700, 400, depth, depth == 16, 5);
    const std::string settings = " --overwrite --threads 4 --size 2 --reduction 40 --colors 30";
    ASSERT_EQ(Run(png + " -o " + Path("large-out.png") + settings).status, 0);
    for (const char* compression : {"lzw", "deflate"}) {
      const std::string out = Path(std::string("large-") + compression + ".tif");
      ASSERT_EQ(Run(png + " -o " + out + " --compression " + compression + settings).status, 0);
      EXPECT_TRUE(SamePixels(out, Path("large-out.png"))) << depth << " " << compression;
    }
  }
}

TEST_F(BatchTool, JsonLinesAndQuietSuccess) {
  const std::string in = Sample("in.png", 30, 20, 16, true);
  WriteBytes(Path("bad \"name\".png"), "xx");
  const Outcome outcome =
      Run(in + " '" + Path("bad \"name\".png") + "' -o " + Path("out") + " --json");
  EXPECT_EQ(outcome.status, 1);
  std::istringstream lines(outcome.out);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_EQ(all.size(), 2u) << outcome.out;
  const std::string done = all[0].find("\"done\"") != std::string::npos ? all[0] : all[1];
  const std::string failed = all[0].find("\"done\"") != std::string::npos ? all[1] : all[0];
  EXPECT_EQ(done, "{\"input\":\"" + in + "\",\"output\":\"" + Path("out/in.png") +
                      "\",\"status\":\"done\",\"format\":\"PNG\",\"width\":30,\"height\":20,"
                      "\"channels\":4,\"depth\":16,\"seconds\":" +
                      done.substr(done.find("\"seconds\":") + 10));
  EXPECT_NE(failed.find("\"input\":\"" + Path("bad \\\"name\\\".png") + "\""), std::string::npos)
      << failed;
  EXPECT_NE(failed.find("\"status\":\"failed\",\"error\":"), std::string::npos);

  // Names that are not UTF-8 or hold control characters: valid JSON, one line per file on
  // stdout and on stderr. Bytes that are not UTF-8 become U+FFFD; well-formed ones stay.
  const struct {
    std::string name;
    std::string inJson;
  } names[] = {
      {"latin\xe9.png", "latin\\ufffd.png"},
      {"cut\xc3.png", "cut\\ufffd.png"},
      {"surrogate\xed\xa0\x80.png", "surrogate\\ufffd\\ufffd\\ufffd.png"},
      {"caf\xc3\xa9.png", "caf\xc3\xa9.png"},
      {"line\nbreak.png", "line\\nbreak.png"},
      {"bell\x07.png", "bell\\u0007.png"},
  };
  for (const auto& test : names) {
    WriteBytes(Path(test.name), "xx");
    const Outcome odd = Run("'" + Path(test.name) + "' -o " + Path("odd.png") + " --json");
    EXPECT_EQ(odd.status, 1);
    EXPECT_EQ(odd.out.rfind("{\"input\":\"" + Path(test.inJson) + "\",", 0), 0u) << odd.out;
    EXPECT_EQ(std::count(odd.out.begin(), odd.out.end(), '\n'), 1) << odd.out;
    EXPECT_EQ(std::count(odd.err.begin(), odd.err.end(), '\n'), 1) << odd.err;
    EXPECT_EQ(std::count_if(odd.out.begin(), odd.out.end(), [](char c) { return uint8_t(c) < 0x20; }),
              1) << odd.out;
  }

  // Without a terminal a successful run says nothing.
  const Outcome quiet = Run(in + " -o " + Path("quiet.png"));
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

// On a terminal the bar shows the files done and the file in progress, and is wiped at the end.
TEST_F(BatchTool, ProgressBarOnATerminal) {
  // A file so small that it may be done before the bar is first redrawn.
  const std::string in = Sample("in.png", 8, 8, 8, false);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string out = Path("out.png");
    execl(HUSHGRAIN_BATCH, HUSHGRAIN_BATCH, in.c_str(), "-o", out.c_str(), "--size", "3",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (;;) {
    const ssize_t length = read(terminal, buffer, sizeof buffer);
    if (length <= 0) break;  // the child closed its side
    shown.append(buffer, size_t(length));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  EXPECT_NE(shown.find("] 0/1"), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << shown;
  EXPECT_TRUE(Exists(Path("out.png")));
}

// An interrupted run leaves neither the output nor its temporary.
TEST_F(BatchTool, InterruptedRunLeavesNoFiles) {
  const std::string in = Sample("in.png", 1000, 1000, 16, true);
  ASSERT_EQ(mkdir(Path("out").c_str(), 0777), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string out = Path("out/in.png");
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    execl(HUSHGRAIN_BATCH, HUSHGRAIN_BATCH, in.c_str(), "-o", out.c_str(), "--threads", "1",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The temporary appears before the file is read, which takes far longer than one look at the
  // folder; a machine that is very busy may still let the whole run end first.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool started = false;
  bool ended = false;
  int status = 0;
  while (!started && !ended && std::chrono::steady_clock::now() < deadline) {
    started = !FolderEntries(Path("out")).empty();
    ended = !started && waitpid(child, &status, WNOHANG) == child;
    if (!started && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!ended) {
    kill(child, SIGTERM);
    ASSERT_EQ(waitpid(child, &status, 0), child);
  }
  ASSERT_TRUE(started || ended);
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(FolderEntries(Path("out")), std::vector<std::string>{"in.png"});
    GTEST_SKIP() << "the run ended before the signal came";
  }
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(FolderEntries(Path("out")).empty());
}

// Bands of any height, on any number of threads, give the reference run's red, green and blue
// (the reference equals the plug-in's output; the end-to-end tests compare the two under Wine),
// and the input's alpha.
TEST_F(BatchTool, BandsAndThreadsMatchTheReference) {
  for (const int32_t depth : {8, 16}) {
    const std::string in = Sample("in.png", 41, 150, depth, depth == 16, 3);
    const std::string settings = " --size 9 --reduction 80 --midtones 30 --colors 90";
    ASSERT_EQ(RunProgram(HUSHGRAIN_FILTER, in + " " + Path("reference.png") + settings).status, 0);
    for (const char* options : {"--threads 1", "--threads 3 --band-rows 1", "--threads 4 --band-rows 7",
                                "--threads 2 --band-rows 32", "--threads 5 --band-rows 33",
                                "--threads 8", "--threads 3 --png-compression 0",
                                "--threads 2 --png-compression 9"}) {
      const std::string out = Path("out.png");
      ASSERT_EQ(Run(in + " -o " + out + " --overwrite " + options + settings).status, 0);
      EXPECT_TRUE(SamePixels(Path("reference.png"), out, in)) << depth << " " << options;
    }
  }
}

}  // namespace
