// Fuzz target: any bytes as a TIFF file or an EXIF block. The EXIF reader must stay within them
// and within its memory limit, and directories that it accepts must come back the same from the
// block made of them, in either byte order.

#include "batch/ExifBlock.h"
#include "tests/fuzz/Require.h"

namespace {

// The entries that a classic block holds: all but BigTIFF's 8-byte integers.
bool SameEntries(const std::vector<ExifEntry>& read, const std::vector<ExifEntry>& source) {
  size_t next = 0;
  for (const ExifEntry& entry : source) {
    if (entry.type >= 16) continue;
    if (next == read.size()) return false;
    const ExifEntry& other = read[next++];
    if (other.tag != entry.tag || other.type != entry.type || other.count != entry.count ||
        other.value != entry.value) {
      return false;
    }
  }
  return next == read.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExifDirectories directories;
  if (!ReadExifDirectories(MemoryBytes(data, size), &directories)) {
    Require(directories.first.empty() && directories.exif.empty() && directories.interop.empty() &&
            directories.gps.empty());
    return 0;
  }
  for (const bool bigEndian : {false, true}) {
    ExifDirectories source = directories;
    SetByteOrder(&source, bigEndian);
    const std::vector<uint8_t> block = MakeExifBlock(source);
    ExifDirectories again;
    if (!ReadExifDirectories(MemoryBytes(block), &again)) {
      // Only BigTIFF's 8-byte integers, which a classic block has no place for.
      Require(SameEntries({}, source.exif) && SameEntries({}, source.interop) &&
              SameEntries({}, source.gps));
      continue;
    }
    Require(again.bigEndian == bigEndian && SameEntries(again.first, source.first) &&
            SameEntries(again.exif, source.exif) && SameEntries(again.interop, source.interop) &&
            SameEntries(again.gps, source.gps));
  }
  return 0;
}
