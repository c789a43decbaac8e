// TIFF structures made by hand for the EXIF tests, in either byte order: a file's directories
// one after the other, each table followed by its values, as a camera or an editor writes them,
// and the EXIF, interoperability and GPS entries that a photograph carries.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "batch/ExifBlock.h"

namespace exif_fixture {

// An entry: its values as numbers of the type's width (bytes for BYTE, ASCII and UNDEFINED, two
// numbers for each rational), or a pointer to another directory of the file.
struct Field {
  uint16_t tag;
  uint16_t type;
  std::vector<uint32_t> numbers;
  int directory = -1;
};

// SHORT and SSHORT in 2 bytes; LONG, SLONG, IFD and rationals in 4; the rest in bytes.
inline size_t NumberBytes(uint16_t type) {
  if (type == 3 || type == 8) return 2;
  return type == 4 || type == 5 || type == 9 || type == 10 || type == 13 ? 4 : 1;
}

inline uint32_t Count(const Field& field) {
  return uint32_t(field.numbers.size() / (field.type == 5 || field.type == 10 ? 2 : 1));
}

inline Field Text(uint16_t tag, uint16_t type, const std::string& text) {
  Field field{tag, type, {}};
  for (const unsigned char byte : text) field.numbers.push_back(byte);
  return field;
}

// The first directory's description of the image; the EXIF directory (its pointer to the
// interoperability directory aside), the interoperability directory and the GPS directory; in
// ascending tags.
inline std::vector<Field> DescriptionFields() {
  return {Text(271, 2, std::string("Cam", 4)), {274, 3, {6}}};  // Make, Orientation
}
inline std::vector<Field> ExifFields() {
  return {
      {33434, 5, {1, 250}},                                      // ExposureTime
      {33437, 5, {28, 10}},                                      // FNumber
      {34855, 3, {400}},                                         // ISO speed, one SHORT inline
      Text(36864, 7, "0232"),                                    // ExifVersion
      Text(36867, 2, std::string("2026:12:22 10:30:00", 20)),    // DateTimeOriginal
      {37377, 10, {uint32_t(-8), 1}},                            // ShutterSpeedValue, signed
      {37386, 5, {50, 1}},                                       // FocalLength
      Text(37500, 7, std::string("Maker\0\x01\x02 notes", 14)),  // MakerNote
      {40962, 4, {6000}},                                        // PixelXDimension
      {41986, 3, {0}},                                           // ExposureMode
  };
}
inline std::vector<Field> InteropFields() {
  return {Text(1, 2, std::string("R98", 4)), Text(2, 7, "0100")};
}
inline std::vector<Field> GpsFields() {
  return {
      {0, 1, {2, 3, 0, 0}},               // GPSVersionID
      Text(1, 2, std::string("N", 2)),    // GPSLatitudeRef
      {2, 5, {52, 1, 31, 1, 1234, 100}},  // GPSLatitude
      {6, 5, {1234, 10}},                 // GPSAltitude
  };
}

// A file's bytes and where its parts lie.
struct Tiff {
  std::string bytes;
  std::vector<uint32_t> directories;                     // offsets of the directories
  std::map<std::pair<int, uint16_t>, uint32_t> entries;  // (directory, tag): the entry's offset
};

// Header, then prefix (pixels, say) from offset 8, then the directories; the first is the
// file's first directory.
inline Tiff MakeTiff(bool bigEndian, const std::string& prefix,
                     const std::vector<std::vector<Field>>& directories) {
  const auto put = [bigEndian](std::string* out, size_t at, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
      (*out)[at + (bigEndian ? width - 1 - i : i)] = char(value >> (8 * i));
    }
  };
  const auto valueBytes = [](const Field& field) {
    return field.numbers.size() * NumberBytes(field.type);
  };
  Tiff tiff;
  uint32_t at = uint32_t(8 + prefix.size());
  for (const std::vector<Field>& fields : directories) {
    at += at % 2;
    tiff.directories.push_back(at);
    at += uint32_t(2 + 12 * fields.size() + 4);
    for (const Field& field : fields) {
      if (valueBytes(field) > 4) at += uint32_t(valueBytes(field) + valueBytes(field) % 2);
    }
  }
  std::string& out = tiff.bytes;
  out.assign(at, '\0');
  out.replace(0, 4, bigEndian ? "MM\0*" : "II*\0", 4);
  put(&out, 4, tiff.directories[0], 4);
  out.replace(8, prefix.size(), prefix);
  for (size_t d = 0; d < directories.size(); ++d) {
    const std::vector<Field>& fields = directories[d];
    uint32_t entry = tiff.directories[d];
    put(&out, entry, fields.size(), 2);
    entry += 2;
    uint32_t value = entry + uint32_t(12 * fields.size() + 4);
    for (const Field& field : fields) {
      tiff.entries[{int(d), field.tag}] = entry;
      put(&out, entry, field.tag, 2);
      put(&out, entry + 2, field.type, 2);
      put(&out, entry + 4, field.directory >= 0 ? 1 : Count(field), 4);
      uint32_t where = entry + 8;
      if (field.directory >= 0) {
        put(&out, where, tiff.directories[size_t(field.directory)], 4);
      } else if (valueBytes(field) > 4) {
        put(&out, where, value, 4);
        where = value;
        value += uint32_t(valueBytes(field) + valueBytes(field) % 2);
      }
      for (size_t i = 0; field.directory < 0 && i < field.numbers.size(); ++i) {
        const size_t width = NumberBytes(field.type);
        put(&out, where + i * width, field.numbers[i], width);
      }
      entry += 12;
    }
  }
  return tiff;
}

// The directories of an EXIF block: the pointers, the EXIF, interoperability and GPS entries.
inline std::vector<std::vector<Field>> ExifDirectoryList(std::vector<Field> first) {
  first.push_back({34665, 4, {}, 1});
  first.push_back({34853, 4, {}, 3});
  std::vector<Field> exif = ExifFields();
  exif.push_back({40965, 4, {}, 2});
  std::sort(exif.begin(), exif.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
  return {first, exif, InteropFields(), GpsFields()};
}

// A 2 x 2 8-bit RGB image in one uncompressed strip, with EXIF.
inline Tiff MakeImageWithExif(bool bigEndian) {
  const std::string pixels("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0\xc0", 12);
  return MakeTiff(bigEndian, pixels,
                  ExifDirectoryList({{256, 3, {2}},                 // ImageWidth
                                     {257, 3, {2}},                 // ImageLength
                                     {258, 3, {8, 8, 8}},           // BitsPerSample
                                     {259, 3, {1}},                 // no compression
                                     {262, 3, {2}},                 // RGB
                                     {271, 2, {'C', 'a', 'm', 0}},  // Make
                                     {273, 4, {8}},                 // StripOffsets
                                     {274, 3, {6}},                 // Orientation
                                     {277, 3, {3}},                 // SamplesPerPixel
                                     {278, 3, {2}},                 // RowsPerStrip
                                     {279, 4, {12}}}));             // StripByteCounts
}

// An EXIF block as a camera's JPEG holds one: a first directory with more than the pointers.
inline std::vector<uint8_t> MakeExifBlockByHand(bool bigEndian) {
  const std::string bytes =
      MakeTiff(bigEndian, "", ExifDirectoryList({{271, 2, {'C', 'a', 'm', 0}}, {274, 3, {6}}}))
          .bytes;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// An entry as fields: its values as numbers, read in the byte order given.
inline Field AsField(const ExifEntry& entry, bool bigEndian) {
  Field field{entry.tag, entry.type, {}};
  const size_t width = NumberBytes(entry.type);
  for (size_t at = 0; at + width <= entry.value.size(); at += width) {
    uint32_t number = 0;
    for (size_t i = 0; i < width; ++i) {
      number |= uint32_t(entry.value[at + (bigEndian ? i : width - 1 - i)])
                << (8 * (width - 1 - i));
    }
    field.numbers.push_back(number);
  }
  return field;
}

inline bool operator==(const Field& a, const Field& b) {
  return a.tag == b.tag && a.type == b.type && a.numbers == b.numbers;
}

inline void PrintTo(const Field& field, std::ostream* out) {
  *out << "{" << field.tag << ", type " << field.type << ":";
  for (const uint32_t number : field.numbers) *out << " " << number;
  *out << "}";
}

// The entries of directories as fields, to compare with ExifFields and the others.
inline std::vector<Field> AsFields(const std::vector<ExifEntry>& entries, bool bigEndian) {
  std::vector<Field> fields;
  for (const ExifEntry& entry : entries) {
    fields.push_back(AsField(entry, bigEndian));
    if (Count(fields.back()) != entry.count) fields.back().tag = 0xFFFF;  // a wrong count shows
  }
  return fields;
}

inline void ExpectPhotographEntries(const ExifDirectories& directories) {
  EXPECT_EQ(AsFields(directories.first, directories.bigEndian), DescriptionFields());
  EXPECT_EQ(AsFields(directories.exif, directories.bigEndian), ExifFields());
  EXPECT_EQ(AsFields(directories.interop, directories.bigEndian), InteropFields());
  EXPECT_EQ(AsFields(directories.gps, directories.bigEndian), GpsFields());
}

inline void ExpectPhotographEntries(const std::vector<uint8_t>& block) {
  ExifDirectories directories;
  ASSERT_TRUE(ReadExifDirectories(MemoryBytes(block), &directories));
  ExpectPhotographEntries(directories);
}

// libtiff finds the description among a TIFF file's own tags, and its own EXIF and GPS readers
// find some of the entries (libtiff warns of
// the interoperability pointer, a tag it does not know: warnings off).
inline void ExpectLibtiffFindsExif(const std::string& path) {
  const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  char* make = nullptr;
  EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_MAKE, &make));
  EXPECT_STREQ(make, "Cam");
  uint16_t orientation = 0;
  EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation));
  EXPECT_EQ(orientation, 6);
  uint64_t exif = 0, gps = 0;
  EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exif));
  EXPECT_TRUE(TIFFGetField(tiff, TIFFTAG_GPSIFD, &gps));
  if (exif != 0 && TIFFReadEXIFDirectory(tiff, exif)) {
    char* date = nullptr;
    EXPECT_TRUE(TIFFGetField(tiff, EXIFTAG_DATETIMEORIGINAL, &date));
    EXPECT_STREQ(date, "2026:12:22 10:30:00");
    uint16_t count = 0;
    uint16_t* iso = nullptr;
    EXPECT_TRUE(TIFFGetField(tiff, EXIFTAG_ISOSPEEDRATINGS, &count, &iso));
    EXPECT_TRUE(count == 1 && iso[0] == 400);
    float exposure = 0;  // libtiff hands rationals out as floats
    EXPECT_TRUE(TIFFGetField(tiff, EXIFTAG_EXPOSURETIME, &exposure));
    EXPECT_FLOAT_EQ(exposure, 1.0f / 250);
  } else {
    ADD_FAILURE() << "libtiff finds no EXIF directory in " << path;
  }
  if (gps != 0 && TIFFReadGPSDirectory(tiff, gps)) {
    char* latitude = nullptr;
    EXPECT_TRUE(TIFFGetField(tiff, GPSTAG_LATITUDEREF, &latitude));
    EXPECT_STREQ(latitude, "N");
  } else {
    ADD_FAILURE() << "libtiff finds no GPS directory in " << path;
  }
  TIFFClose(tiff);
  TIFFSetWarningHandler(warnings);
}

}  // namespace exif_fixture
