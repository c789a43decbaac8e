// EXIF as TIFF-structured data: the EXIF directory (with its interoperability directory) and the
// GPS directory that a first directory points to with tags 34665 and 34853, read from a TIFF
// file or an EXIF block (as PNG's eXIf chunk and JPEG's APP1 segment hold one), made into an
// EXIF block, or laid out to stand in a TIFF file.
//
// The directories are read from the bytes rather than through libtiff: the entries are copied
// as they stand, whatever their tags, so that nothing is lost or converted (libtiff hands out
// rationals as floats and refuses tags it does not know), and the parser is small enough to
// check every offset and count in one place. Maker notes are copied as they are; those that hold
// offsets from the start of the file they came from may no longer resolve, as after any tool
// that relocates EXIF without knowing each maker's format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// At most this many bytes of entries and values in all; more makes the EXIF unsound.
constexpr size_t kMaxExifBytes = size_t(4) << 20;

struct ExifEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> value;  // count elements of the type, in the directories' byte order
};

// Entries in ascending tag order, without the pointers between directories.
struct ExifDirectories {
  bool bigEndian = false;
  // The first directory's description of the image: ImageDescription, Make, Model, Orientation,
  // DateTime, Artist and Copyright, where it has them (a TIFF's are the image's own tags); they
  // go with EXIF or GPS entries, or with an orientation (which turns the image as shown).
  std::vector<ExifEntry> first;
  std::vector<ExifEntry> exif;
  std::vector<ExifEntry> interop;  // the EXIF directory's interoperability directory
  std::vector<ExifEntry> gps;

  bool HasExif() const { return !exif.empty() || !interop.empty(); }
  bool HasGps() const { return !gps.empty(); }
  // The first directory's Orientation when it is one of the eight (a single SHORT); else 0.
  uint16_t Orientation() const;
  // Whether there is anything to carry: EXIF or GPS entries, or an orientation.
  bool Carried() const { return HasExif() || HasGps() || Orientation() != 0; }
};

// Bytes of a TIFF-structured file or block, readable at any offset.
class TiffBytes {
 public:
  virtual ~TiffBytes() = default;
  virtual uint64_t Size() const = 0;
  // Copies length bytes from offset; false when they are not all there.
  virtual bool Read(uint64_t offset, size_t length, uint8_t* out) const = 0;
};

class MemoryBytes : public TiffBytes {
 public:
  MemoryBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit MemoryBytes(const std::vector<uint8_t>& bytes)
      : MemoryBytes(bytes.data(), bytes.size()) {}
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, size_t length, uint8_t* out) const override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// Reads the EXIF and GPS directories and the first directory's description of the image
// (classic TIFF or BigTIFF, either byte order). False, with the directories left empty, when
// there is nothing to carry (no EXIF or GPS entries, no orientation), or when a directory is
// unsound: a pointer, directory or value outside the bytes, directories that overlap (a loop
// among them included), or more than kMaxExifBytes in all. Entries of types unknown here are
// skipped.
bool ReadExifDirectories(const TiffBytes& bytes, ExifDirectories* directories);

// Converts the values of every entry into the byte order given.
void SetByteOrder(ExifDirectories* directories, bool bigEndian);

// An EXIF block in the directories' byte order: a header, a first directory of the description
// and the pointers, then the EXIF, interoperability and GPS directories, each followed by its
// values. Empty when there is nothing to carry.
std::vector<uint8_t> MakeExifBlock(const ExifDirectories& directories);

// The EXIF, interoperability and GPS directories with their values, laid out in the
// directories' byte order to stand at offset base (even) of a TIFF file of the form given, and
// the offsets of the EXIF and GPS directories in it (0 for one there is not). Empty when a
// classic file's offsets would pass 4 GB.
struct PlacedExif {
  std::vector<uint8_t> bytes;
  uint64_t exif = 0;
  uint64_t gps = 0;
};
PlacedExif PlaceExifDirectories(const ExifDirectories& directories, bool big, uint64_t base);
