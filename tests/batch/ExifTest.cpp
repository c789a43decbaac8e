// EXIF directories read from TIFF files and EXIF blocks made by hand, in both byte orders, made
// into blocks, appended to TIFF files that libtiff wrote (classic and BigTIFF) and read back by
// libtiff; and unsound directories, which give no EXIF and leave the pixels readable.
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/batch/ExifFixture.h"
#include "tools/batch/ExifBlock.h"
#include "tools/batch/ImageFiles.h"

namespace {

using namespace exif_fixture;

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::string WorkPath(const std::string& name) {
  const std::string folder = std::string(TEST_WORK_DIR) + "/exif";
  std::system(("mkdir -p '" + folder + "'").c_str());
  return folder + "/" + name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void ExpectPhotographEntries(const ExifDirectories& directories) {
  EXPECT_EQ(AsFields(directories.exif, directories.bigEndian), ExifFields());
  EXPECT_EQ(AsFields(directories.interop, directories.bigEndian), InteropFields());
  EXPECT_EQ(AsFields(directories.gps, directories.bigEndian), GpsFields());
}

TEST(ExifBlock, ReadFromFilesAndBlocksOfBothByteOrders) {
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    for (const std::vector<uint8_t>& source :
         {Bytes(MakeImageWithExif(bigEndian).bytes), MakeExifBlockByHand(bigEndian)}) {
      ExifDirectories directories;
      ASSERT_TRUE(ReadExifDirectories(MemoryBytes(source), &directories));
      EXPECT_EQ(directories.bigEndian, bigEndian);
      ExpectPhotographEntries(directories);

      // The block holds the pointers alone in its first directory, and the same entries.
      const std::vector<uint8_t> block = MakeExifBlock(directories);
      ASSERT_GE(block.size(), 10u);
      EXPECT_EQ(std::memcmp(block.data(),
                            bigEndian ? "MM\0*\0\0\0\x08\0\x02" : "II*\0\x08\0\0\0\x02\0", 10),
                0);
      ExifDirectories again;
      ASSERT_TRUE(ReadExifDirectories(MemoryBytes(block), &again));
      ExpectPhotographEntries(again);
      SetByteOrder(&again, !bigEndian);
      ExpectPhotographEntries(again);
      ExifDirectories swapped;
      ASSERT_TRUE(ReadExifDirectories(MemoryBytes(MakeExifBlock(again)), &swapped));
      EXPECT_EQ(swapped.bigEndian, !bigEndian);
      ExpectPhotographEntries(swapped);
    }
  }
}

// libtiff writes the placeholders, the patches point them at the directories, and libtiff's
// own EXIF and GPS readers find the entries; the image stays readable.
TEST(ExifBlock, AppendedToTiffFilesOfEveryForm) {
  // libtiff warns of the interoperability pointer, a tag that it does not know.
  const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
  for (const char* mode : {"wl", "wb", "wl8", "wb8"}) {
    SCOPED_TRACE(mode);
    const std::string path = WorkPath(std::string("form-") + mode + ".tif");
    TIFF* tiff = TIFFOpen(path.c_str(), mode);
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_EXIFIFD, uint64_t(0));
    TIFFSetField(tiff, TIFFTAG_GPSIFD, uint64_t(0));
    uint8_t row[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_GE(TIFFWriteScanline(tiff, row, 0, 0), 0);
    TIFFClose(tiff);

    std::string file = ReadFile(path);
    ExifDirectories directories;
    ASSERT_TRUE(
        ReadExifDirectories(MemoryBytes(MakeExifBlockByHand(mode[1] == 'l')), &directories));
    std::vector<TiffPatch> patches;
    ASSERT_TRUE(PlanExifPatches(MemoryBytes(Bytes(file)), &directories, &patches));
    for (const TiffPatch& patch : patches) {
      if (file.size() < patch.offset + patch.bytes.size()) {
        file.resize(patch.offset + patch.bytes.size());
      }
      file.replace(patch.offset, patch.bytes.size(),
                   reinterpret_cast<const char*>(patch.bytes.data()), patch.bytes.size());
    }
    WriteFile(path, file);

    ExifDirectories again;
    ASSERT_TRUE(ReadExifDirectories(MemoryBytes(Bytes(file)), &again));
    EXPECT_EQ(again.bigEndian, mode[1] == 'b');
    ExpectPhotographEntries(again);

    tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint8_t read[6] = {0};
    ASSERT_GE(TIFFReadScanline(tiff, read, 0, 0), 0);
    EXPECT_EQ(std::memcmp(read, row, sizeof row), 0);
    uint64_t exif = 0, gps = 0;
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exif));
    ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_GPSIFD, &gps));
    ASSERT_TRUE(TIFFReadEXIFDirectory(tiff, exif));
    char* date = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, EXIFTAG_DATETIMEORIGINAL, &date));
    EXPECT_STREQ(date, "2026:12:22 10:30:00");
    uint16_t count = 0;
    uint16_t* iso = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, EXIFTAG_ISOSPEEDRATINGS, &count, &iso));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(iso[0], 400);
    float exposure = 0;  // libtiff hands rationals out as floats
    ASSERT_TRUE(TIFFGetField(tiff, EXIFTAG_EXPOSURETIME, &exposure));
    EXPECT_FLOAT_EQ(exposure, 1.0f / 250);
    ASSERT_TRUE(TIFFReadGPSDirectory(tiff, gps));
    char* latitude = nullptr;
    ASSERT_TRUE(TIFFGetField(tiff, GPSTAG_LATITUDEREF, &latitude));
    EXPECT_STREQ(latitude, "N");
    TIFFClose(tiff);
  }
  TIFFSetWarningHandler(warnings);
}

// Any one fault makes the EXIF unsound: no EXIF, and the image still reads.
TEST(ExifBlock, UnsoundDirectoriesGiveNoExif) {
  const Tiff good = MakeImageWithExif(false);
  const uint32_t size = uint32_t(good.bytes.size());
  const auto entry = [&](int directory, uint16_t tag) { return good.entries.at({directory, tag}); };
  const struct {
    const char* name;
    uint32_t at;  // a 4-byte field, little-endian, and its new value
    uint32_t value;
  } cases[] = {
      {"EXIF pointer past the end", entry(0, 34665) + 8, size + 2},
      {"EXIF pointer near 4 GB", entry(0, 34665) + 8, 0xFFFFFFFE},
      {"EXIF pointer of a text type", entry(0, 34665) + 2, 2},
      {"EXIF pointer with two values", entry(0, 34665) + 4, 2},
      {"a value past the end", entry(1, 36867) + 8, size - 10},
      {"a value near 4 GB", entry(1, 37500) + 8, 0xFFFFFFF0},
      {"a count that overflows 32 bits", entry(1, 33434) + 4, 0x20000001},
      {"a count past every limit", entry(1, 37500) + 4, 0x7FFFFFFF},
      {"a count within the limit, past the end", entry(1, 37500) + 4, 0x00200000},
      {"a directory's entries past the end", good.directories[3], 0xFFFF},
      {"interoperability pointing back to the EXIF directory", entry(1, 40965) + 8,
       good.directories[1]},
      {"GPS pointing to the EXIF directory", entry(0, 34853) + 8, good.directories[1]},
      {"EXIF pointing to the first directory", entry(0, 34665) + 8, good.directories[0]},
      {"EXIF pointing into the first directory", entry(0, 34665) + 8, good.directories[0] + 24},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::string bytes = good.bytes;
    for (int i = 0; i < 4; ++i) bytes[test.at + i] = char(test.value >> (8 * i));
    ExifDirectories directories;
    EXPECT_FALSE(ReadExifDirectories(MemoryBytes(Bytes(bytes)), &directories));
    EXPECT_TRUE(directories.exif.empty() && directories.interop.empty() && directories.gps.empty());

    const std::string path = WorkPath("unsound.tif");
    WriteFile(path, bytes);
    DecodedImage image;
    std::string error;
    ASSERT_TRUE(ReadImage(path, &image, &error)) << error;
    EXPECT_EQ(image.pixels.shape.width, 2);
    EXPECT_EQ(image.pixels.Row(1)[5], 0xc0);
    EXPECT_TRUE(image.metadata.exif.empty());
  }

  // Cut anywhere, the file's last directory or its values are missing. Each cut is a buffer of
  // its own, so that the sanitizer sees a read past its end.
  for (size_t length = 0; length < good.bytes.size(); ++length) {
    const std::vector<uint8_t> cut(good.bytes.begin(), good.bytes.begin() + ptrdiff_t(length));
    ExifDirectories directories;
    EXPECT_FALSE(ReadExifDirectories(MemoryBytes(cut), &directories)) << length;
  }
}

}  // namespace
