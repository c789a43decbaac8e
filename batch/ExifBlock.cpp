#include "batch/ExifBlock.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The tags of the pointers, and the types of TIFF that hold an offset.
constexpr uint16_t kExifPointerTag = 34665;
constexpr uint16_t kGpsPointerTag = 34853;
constexpr uint16_t kInteropPointerTag = 40965;
constexpr uint16_t kOrientationTag = 274;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeIfd = 13;
constexpr uint16_t kTypeLong8 = 16;
constexpr uint16_t kTypeIfd8 = 18;

struct TiffHeader {
  bool bigEndian = false;
  bool big = false;    // BigTIFF: 8-byte offsets and counts
  uint64_t first = 0;  // the first directory's offset
};

// Bytes per element of each type of TIFF, 1 to 18: BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE,
// UNDEFINED, SSHORT, SLONG, SRATIONAL, FLOAT, DOUBLE, IFD, two unused, and BigTIFF's LONG8,
// SLONG8 and IFD8; 0 for a type unknown here.
size_t ElementBytes(uint16_t type) {
  static constexpr uint8_t kBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
  return type < sizeof kBytes ? kBytes[type] : 0;
}

// Bytes that a change of byte order reverses together: a rational is two 4-byte numbers.
size_t SwapUnit(uint16_t type) { return type == 5 || type == 10 ? 4 : ElementBytes(type); }

uint64_t Get(const uint8_t* p, size_t width, bool bigEndian) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i)
    value |= uint64_t(p[bigEndian ? i : width - 1 - i]) << (8 * (width - 1 - i));
  return value;
}

void Put(uint8_t* p, uint64_t value, size_t width, bool bigEndian) {
  for (size_t i = 0; i < width; ++i) p[bigEndian ? width - 1 - i : i] = uint8_t(value >> (8 * i));
}

// The offset an entry holds when it is a pointer to a directory.
bool PointerValue(const ExifEntry& entry, bool bigEndian, uint64_t* offset) {
  if (entry.count != 1) return false;
  if (entry.type != kTypeLong && entry.type != kTypeIfd && entry.type != kTypeLong8 &&
      entry.type != kTypeIfd8) {
    return false;
  }
  *offset = Get(entry.value.data(), entry.value.size(), bigEndian);
  return true;
}

bool ReadTiffHeader(const TiffBytes& bytes, TiffHeader* header) {
  uint8_t raw[16];
  if (!bytes.Read(0, 8, raw)) return false;
  if (raw[0] != raw[1] || (raw[0] != 'I' && raw[0] != 'M')) return false;
  header->bigEndian = raw[0] == 'M';
  const uint64_t version = Get(raw + 2, 2, header->bigEndian);
  if (version == 42) {
    header->big = false;
    header->first = Get(raw + 4, 4, header->bigEndian);
    return true;
  }
  if (version != 43 || !bytes.Read(0, 16, raw)) return false;
  // BigTIFF: offsets of 8 bytes, then two bytes of zero, then the first directory's offset.
  if (Get(raw + 4, 2, header->bigEndian) != 8 || Get(raw + 6, 2, header->bigEndian) != 0)
    return false;
  header->big = true;
  header->first = Get(raw + 8, 8, header->bigEndian);
  return true;
}

// The tags of a first directory that describe the image and go with its EXIF.
bool Describes(uint16_t tag) {
  return tag == 270 || tag == 271 || tag == 272 || tag == 274 || tag == 306 || tag == 315 ||
         tag == 33432;
}

// Sizes of the two forms of TIFF.
struct Form {
  explicit Form(bool big)
      : countBytes(big ? 8 : 2), entryBytes(big ? 20 : 12), offsetBytes(big ? 8 : 4) {}
  size_t countBytes, entryBytes, offsetBytes;  // the inline value field is offsetBytes long
};

// Reads directories, each at most once: every directory's table is claimed, and one that
// overlaps a table claimed before is unsound (this ends any loop of pointers). What is kept
// counts against kMaxExifBytes.
class DirectoryReader {
 public:
  DirectoryReader(const TiffBytes& bytes, const TiffHeader& header)
      : bytes_(bytes), header_(header), form_(header.big) {}

  // The entries of the directory at offset; of the first directory, only the pointers to the
  // EXIF and GPS directories and the description (a TIFF's first directory holds its strips,
  // ICC profile and more, which need not be read).
  bool Read(uint64_t offset, bool first, std::vector<ExifEntry>* entries) {
    uint8_t raw[8];
    if (!bytes_.Read(offset, form_.countBytes, raw)) return false;
    const uint64_t count = Get(raw, form_.countBytes, header_.bigEndian);
    if (count > 0xFFFF) return false;
    const uint64_t tableBytes = count * form_.entryBytes;
    if (!Claim(offset, form_.countBytes + tableBytes + form_.offsetBytes)) return false;
    std::vector<uint8_t> table(static_cast<size_t>(tableBytes));
    if (!bytes_.Read(offset + form_.countBytes, table.size(), table.data())) return false;
    for (size_t at = 0; at < table.size(); at += form_.entryBytes) {
      const uint8_t* field = &table[at];
      ExifEntry entry;
      entry.tag = uint16_t(Get(field, 2, header_.bigEndian));
      entry.type = uint16_t(Get(field + 2, 2, header_.bigEndian));
      if (first && entry.tag != kExifPointerTag && entry.tag != kGpsPointerTag &&
          !Describes(entry.tag)) {
        continue;
      }
      const size_t element = ElementBytes(entry.type);
      if (element == 0) continue;  // readers skip types they do not know
      const uint64_t count = Get(field + 4, form_.offsetBytes, header_.bigEndian);
      const uint8_t* value = field + 4 + form_.offsetBytes;
      if (count > (kMaxExifBytes - kept_) / element) return false;
      const size_t size = size_t(count) * element;
      kept_ += size + form_.entryBytes;
      if (kept_ > kMaxExifBytes) return false;
      entry.count = uint32_t(count);
      entry.value.resize(size);
      if (size <= form_.offsetBytes) {
        std::copy(value, value + size, entry.value.begin());
      } else if (!bytes_.Read(Get(value, form_.offsetBytes, header_.bigEndian), size,
                              entry.value.data())) {
        return false;
      }
      entries->push_back(std::move(entry));
    }
    return true;
  }

 private:
  bool Claim(uint64_t offset, uint64_t length) {
    if (offset > bytes_.Size() || length > bytes_.Size() - offset) return false;
    for (const auto& [begin, end] : claimed_) {
      if (offset < end && begin < offset + length) return false;
    }
    claimed_.emplace_back(offset, offset + length);
    return true;
  }

  const TiffBytes& bytes_;
  const TiffHeader& header_;
  const Form form_;
  std::vector<std::pair<uint64_t, uint64_t>> claimed_;
  size_t kept_ = 0;
};

// Takes the entry for tag out of entries. Found and sound: the directory it points to is read
// into target. Found and unsound: false.
bool FollowPointer(DirectoryReader* reader, bool bigEndian, uint16_t tag,
                   std::vector<ExifEntry>* entries, std::vector<ExifEntry>* target) {
  const auto found = std::find_if(entries->begin(), entries->end(),
                                  [tag](const ExifEntry& entry) { return entry.tag == tag; });
  if (found == entries->end()) return true;
  uint64_t offset = 0;
  const bool pointer = PointerValue(*found, bigEndian, &offset);
  entries->erase(found);
  return pointer && reader->Read(offset, false, target);
}

// Ascending tags, the first of duplicates kept, and no pointers left among plain entries.
void Tidy(std::vector<ExifEntry>* entries) {
  entries->erase(std::remove_if(entries->begin(), entries->end(),
                                [](const ExifEntry& entry) {
                                  return entry.tag == kExifPointerTag ||
                                         entry.tag == kGpsPointerTag ||
                                         entry.tag == kInteropPointerTag;
                                }),
                 entries->end());
  std::stable_sort(entries->begin(), entries->end(),
                   [](const ExifEntry& a, const ExifEntry& b) { return a.tag < b.tag; });
  entries->erase(std::unique(entries->begin(), entries->end(),
                             [](const ExifEntry& a, const ExifEntry& b) { return a.tag == b.tag; }),
                 entries->end());
}

// Lays out directories one after the other, each followed by its values, every one of them
// at an even offset; a pointer's value is filled in once its target is placed.
class DirectoryWriter {
 public:
  DirectoryWriter(bool bigEndian, bool big, uint64_t base)
      : bigEndian_(bigEndian), big_(big), form_(big), base_(base) {}

  void Append(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out_.insert(out_.end(), bytes, bytes + size);
  }

  // Appends a directory of the entries and of pointers to directories placed later, in the
  // order of their tags; returns its offset.
  uint64_t Add(const std::vector<ExifEntry>& plain, const std::vector<uint16_t>& pointers) {
    std::vector<ExifEntry> entries;
    for (const ExifEntry& entry : plain) {
      // 8-byte integers have no place in a classic file.
      if (!big_ && entry.type >= kTypeLong8) continue;
      entries.push_back(entry);
    }
    for (const uint16_t tag : pointers) {
      ExifEntry pointer;
      pointer.tag = tag;
      pointer.type = big_ ? kTypeIfd8 : kTypeLong;
      pointer.count = 1;
      pointer.value.assign(form_.offsetBytes, 0);
      entries.push_back(std::move(pointer));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ExifEntry& a, const ExifEntry& b) { return a.tag < b.tag; });

    Align();
    const size_t start = out_.size();
    out_.resize(start + form_.countBytes + entries.size() * form_.entryBytes + form_.offsetBytes);
    Put(&out_[start], entries.size(), form_.countBytes, bigEndian_);
    for (size_t i = 0; i < entries.size(); ++i) {
      const ExifEntry& entry = entries[i];
      const size_t field = start + form_.countBytes + i * form_.entryBytes;
      Put(&out_[field], entry.tag, 2, bigEndian_);
      Put(&out_[field + 2], entry.type, 2, bigEndian_);
      Put(&out_[field + 4], entry.count, form_.offsetBytes, bigEndian_);
      const size_t valueField = field + 4 + form_.offsetBytes;
      if (std::find(pointers.begin(), pointers.end(), entry.tag) != pointers.end()) {
        pointerFields_.emplace_back(entry.tag, valueField);
      } else if (entry.value.size() <= form_.offsetBytes) {
        std::copy(entry.value.begin(), entry.value.end(), out_.begin() + ptrdiff_t(valueField));
      } else {
        Align();
        PutOffset(valueField, Offset(out_.size()));
        Append(entry.value.data(), entry.value.size());
      }
    }
    return Offset(start);
  }

  // Fills in the pointer for tag with target.
  void Point(uint16_t tag, uint64_t target) {
    for (const auto& [pointer, field] : pointerFields_) {
      if (pointer == tag) PutOffset(field, target);
    }
  }

  // The bytes laid out; empty when a classic file's offsets would not fit.
  std::vector<uint8_t> Take() {
    if (!big_ && base_ + out_.size() > 0xFFFFFFFFu) out_.clear();
    return std::move(out_);
  }

 private:
  void Align() {
    if ((base_ + out_.size()) % 2 != 0) out_.push_back(0);
  }
  uint64_t Offset(size_t at) const { return base_ + at; }
  void PutOffset(size_t field, uint64_t offset) {
    Put(&out_[field], offset, form_.offsetBytes, bigEndian_);
  }

  const bool bigEndian_;
  const bool big_;
  const Form form_;
  const uint64_t base_;
  std::vector<uint8_t> out_;
  std::vector<std::pair<uint16_t, size_t>> pointerFields_;
};

// Writes the EXIF (pointing to the interoperability directory), interoperability and GPS
// directories; their offsets go to exif and gps.
void AddDirectories(const ExifDirectories& directories, DirectoryWriter* writer, uint64_t* exif,
                    uint64_t* gps) {
  *exif = *gps = 0;
  const bool interop = !directories.interop.empty();
  if (directories.HasExif()) {
    *exif = writer->Add(directories.exif, interop ? std::vector<uint16_t>{kInteropPointerTag}
                                                  : std::vector<uint16_t>{});
  }
  if (interop) writer->Point(kInteropPointerTag, writer->Add(directories.interop, {}));
  if (directories.HasGps()) *gps = writer->Add(directories.gps, {});
}

}  // namespace

uint16_t ExifDirectories::Orientation() const {
  for (const ExifEntry& entry : first) {
    if (entry.tag != kOrientationTag) continue;
    if (entry.type != kTypeShort || entry.count != 1) return 0;
    const uint16_t value = uint16_t(Get(entry.value.data(), 2, bigEndian));
    return value >= 1 && value <= 8 ? value : 0;
  }
  return 0;
}

bool MemoryBytes::Read(uint64_t offset, size_t length, uint8_t* out) const {
  if (offset > size_ || length > size_ - offset) return false;
  if (length > 0) std::memcpy(out, data_ + offset, length);
  return true;
}

bool ReadExifDirectories(const TiffBytes& bytes, ExifDirectories* directories) {
  *directories = ExifDirectories();
  TiffHeader header;
  if (!ReadTiffHeader(bytes, &header)) return false;
  directories->bigEndian = header.bigEndian;
  DirectoryReader reader(bytes, header);
  std::vector<ExifEntry>& first = directories->first;
  const bool sound =
      reader.Read(header.first, true, &first) &&
      FollowPointer(&reader, header.bigEndian, kExifPointerTag, &first, &directories->exif) &&
      FollowPointer(&reader, header.bigEndian, kGpsPointerTag, &first, &directories->gps) &&
      FollowPointer(&reader, header.bigEndian, kInteropPointerTag, &directories->exif,
                    &directories->interop);
  Tidy(&directories->first);
  Tidy(&directories->exif);
  Tidy(&directories->interop);
  Tidy(&directories->gps);
  // The description goes with EXIF or GPS entries or an orientation, and is no EXIF without.
  if (!sound || !directories->Carried()) {
    *directories = ExifDirectories();
    return false;
  }
  return true;
}

void SetByteOrder(ExifDirectories* directories, bool bigEndian) {
  if (directories->bigEndian == bigEndian) return;
  directories->bigEndian = bigEndian;
  for (std::vector<ExifEntry>* entries :
       {&directories->first, &directories->exif, &directories->interop, &directories->gps}) {
    for (ExifEntry& entry : *entries) {
      const size_t unit = SwapUnit(entry.type);
      for (size_t at = 0; unit > 1 && at + unit <= entry.value.size(); at += unit) {
        std::reverse(entry.value.begin() + ptrdiff_t(at),
                     entry.value.begin() + ptrdiff_t(at + unit));
      }
    }
  }
}

std::vector<uint8_t> MakeExifBlock(const ExifDirectories& directories) {
  if (!directories.Carried()) return {};
  const bool bigEndian = directories.bigEndian;
  DirectoryWriter writer(bigEndian, false, 0);
  uint8_t header[8];
  std::memcpy(header, bigEndian ? "MM\0*" : "II*\0", 4);
  Put(header + 4, 8, 4, bigEndian);
  writer.Append(header, sizeof header);
  const bool gps = directories.HasGps();
  const bool exif = directories.HasExif();
  std::vector<uint16_t> pointers;
  if (exif) pointers.push_back(kExifPointerTag);
  if (gps) pointers.push_back(kGpsPointerTag);
  writer.Add(directories.first, pointers);
  uint64_t exifAt = 0, gpsAt = 0;
  AddDirectories(directories, &writer, &exifAt, &gpsAt);
  if (exif) writer.Point(kExifPointerTag, exifAt);
  if (gps) writer.Point(kGpsPointerTag, gpsAt);
  return writer.Take();
}

PlacedExif PlaceExifDirectories(const ExifDirectories& directories, bool big, uint64_t base) {
  PlacedExif placed;
  DirectoryWriter writer(directories.bigEndian, big, base);
  AddDirectories(directories, &writer, &placed.exif, &placed.gps);
  placed.bytes = writer.Take();
  if (placed.bytes.empty()) placed.exif = placed.gps = 0;
  return placed;
}
