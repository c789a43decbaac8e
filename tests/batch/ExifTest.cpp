// EXIF directories read from TIFF files and EXIF blocks made by hand, in both byte orders, made
// into blocks, placed in TIFF files that libtiff writes (classic and BigTIFF) and read back by
// libtiff; and unsound directories, which give no EXIF and leave the pixels readable.
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/batch/ExifFixture.h"
#include "batch/ExifBlock.h"
#include "batch/ImageFiles.h"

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

TEST(ExifBlock, ReadFromFilesAndBlocksOfBothByteOrders) {
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    for (const std::vector<uint8_t>& source :
         {Bytes(MakeImageWithExif(bigEndian).bytes), MakeExifBlockByHand(bigEndian)}) {
      ExifDirectories directories;
      ASSERT_TRUE(ReadExifDirectories(MemoryBytes(source), &directories));
      EXPECT_EQ(directories.bigEndian, bigEndian);
      ExpectPhotographEntries(directories);

      // The block's first directory holds the description and the two pointers.
      const std::vector<uint8_t> block = MakeExifBlock(directories);
      ASSERT_GE(block.size(), 10u);
      EXPECT_EQ(std::memcmp(block.data(),
                            bigEndian ? "MM\0*\0\0\0\x08\0\x04" : "II*\0\x08\0\0\0\x04\0", 10),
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

// Without EXIF or GPS entries a description is EXIF only with an orientation of the eight,
// which the block made of it keeps, with the rest of the description.
TEST(ExifBlock, DescriptionAloneIsExifOnlyWithAnOrientation) {
  const Field make = Text(271, 2, std::string("Cam", 4));
  const struct {
    const char* name;
    std::vector<Field> first;
    bool carried;
  } cases[] = {
      {"make and orientation", {make, {274, 3, {6}}}, true},
      {"orientation alone", {{274, 3, {8}}}, true},
      {"make alone", {make}, false},
      {"orientation 0", {make, {274, 3, {0}}}, false},
      {"orientation 9", {{274, 3, {9}}}, false},
      {"orientation as a LONG", {{274, 4, {6}}}, false},
      {"two orientations", {{274, 3, {6, 6}}}, false},
  };
  for (const auto& test : cases) {
    for (const bool bigEndian : {false, true}) {
      SCOPED_TRACE(std::string(test.name) + (bigEndian ? ", big-endian" : ", little-endian"));
      const Tiff tiff = MakeTiff(bigEndian, "", {test.first});
      ExifDirectories directories;
      EXPECT_EQ(ReadExifDirectories(MemoryBytes(Bytes(tiff.bytes)), &directories), test.carried);
      const std::vector<uint8_t> block = MakeExifBlock(directories);
      ExifDirectories again;
      EXPECT_EQ(ReadExifDirectories(MemoryBytes(block), &again), test.carried);
      EXPECT_EQ(AsFields(again.first, again.bigEndian),
                test.carried ? test.first : std::vector<Field>{});
      EXPECT_FALSE(again.HasExif() || again.HasGps());
    }
  }
}

// The directories, of a block of the other byte order, placed after the header of a file that
// libtiff writes (as the TIFF encoder places them), classic or BigTIFF, in either byte order:
// libtiff's strips and first directory follow, and libtiff's own EXIF and GPS readers find
// the entries.
TEST(ExifBlock, PlacedInTiffFilesOfEveryForm) {
  for (const char* mode : {"wl", "wb", "wl8", "wb8"}) {
    SCOPED_TRACE(mode);
    const bool bigEndian = mode[1] == 'b';
    const bool big = mode[2] == '8';
    const std::string path = WorkPath(std::string("form-") + mode + ".tif");
    TIFF* tiff = TIFFOpen(path.c_str(), mode);
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_MAKE, "Cam");
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_RIGHTTOP);
    ExifDirectories directories;
    ASSERT_TRUE(ReadExifDirectories(MemoryBytes(MakeExifBlockByHand(!bigEndian)), &directories));
    SetByteOrder(&directories, bigEndian);
    const PlacedExif placed = PlaceExifDirectories(directories, big, big ? 16 : 8);
    ASSERT_FALSE(placed.bytes.empty());
    ASSERT_EQ(pwrite(TIFFFileno(tiff), placed.bytes.data(), placed.bytes.size(), big ? 16 : 8),
              ssize_t(placed.bytes.size()));
    TIFFSetField(tiff, TIFFTAG_EXIFIFD, placed.exif);
    TIFFSetField(tiff, TIFFTAG_GPSIFD, placed.gps);
    uint8_t row[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_GE(TIFFWriteScanline(tiff, row, 0, 0), 0);
    TIFFClose(tiff);

    ExifDirectories again;
    ASSERT_TRUE(ReadExifDirectories(MemoryBytes(Bytes(ReadFile(path))), &again));
    EXPECT_EQ(again.bigEndian, bigEndian);
    ExpectPhotographEntries(again);
    tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint8_t read[6] = {0};
    ASSERT_GE(TIFFReadScanline(tiff, read, 0, 0), 0);
    EXPECT_EQ(std::memcmp(read, row, sizeof row), 0);
    TIFFClose(tiff);
    ExpectLibtiffFindsExif(path);
  }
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
