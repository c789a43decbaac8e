// The 300-byte big-endian file record: byte order, packing, unpacking and the header checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "params/FileRecord.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes a length byte followed by the characters, with no terminator. The text may hold at most
// 255 characters: at 256 the length byte would wrap to 0 while the copy still moved all 256. Bytes
// behind the text keep their old content.
void SetName(uint8_t* name, const std::string& text) {
  name[0] = uint8_t(text.size());
  std::memcpy(name + 1, text.data(), text.size());
}

std::string NameOf(const uint8_t* name) { return std::string(name + 1, name + 1 + name[0]); }

// Each byte is widened to uint32_t before the shift. As a plain int, a top byte of 0x80 or more
// shifted by 24 would run into the sign bit.
uint32_t BigEndianAt(const Bytes& bytes, size_t offset) {
  return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 |
         uint32_t(bytes[offset + 2]) << 8 | uint32_t(bytes[offset + 3]);
}

void PutBigEndian(Bytes& bytes, size_t offset, uint32_t value) {
  bytes[offset] = uint8_t(value >> 24);
  bytes[offset + 1] = uint8_t(value >> 16);
  bytes[offset + 2] = uint8_t(value >> 8);
  bytes[offset + 3] = uint8_t(value);
}

// Clearing the whole set first gives the unused name bytes a known value, which the layout test
// relies on when it expects zeros behind the name. The values -3 and 250 lie outside what
// ClampParameterSet lets through, so any clamping during packing or unpacking would show.
ParameterSet SampleSet() {
  ParameterSet set;
  std::memset(&set, 0, sizeof set);
  set.showDialog = 1;
  SetName(set.name, "Portrait, soft");
  set.settings = FilterSettings{{7, 55, -3, 250}};
  return set;
}

Bytes PackedFile(const ParameterSet& set, const std::string& fileName) {
  ShortString name;
  SetName(name, fileName);
  // The 0xEE filling makes a byte that packing fails to write stand out from a written zero.
  Bytes bytes(kFileRecordSize, 0xEE);
  PackParameterFileRecord(set, name, bytes.data());
  return bytes;
}

TEST(Swap32, ReversesBytesInPlaceAndBetweenWords) {
  uint8_t word[4] = {1, 2, 3, 4};
  uint8_t other[4] = {};
  Swap32(word, other);
  EXPECT_EQ(0, std::memcmp(other, "\x04\x03\x02\x01", 4));
  // Source and destination are the same word here, so a byte must not be overwritten before it is
  // read. A plain front-to-back copy would turn 1 2 3 4 into 4 3 3 4.
  Swap32(word, word);
  EXPECT_EQ(0, std::memcmp(word, "\x04\x03\x02\x01", 4));
}

TEST(SwapBlockHeader, SwapsTheSixHeaderWordsOnly) {
  ParameterBlock block;
  std::memset(&block, 0x5A, sizeof block);
  block.signature = kBlockSignature;
  block.recordType = kBlockRecordType;
  block.formatVersion = 3;
  block.editionTag = kBlockEditionTag;
  block.editionNumber = 100;
  block.reserved = 0x01020304;
  // The copy gives both blocks the same 0x5A bytes in their sets, so the later comparison of the
  // sets fails if the header swap writes past its 24 bytes.
  ParameterBlock swapped = block;
  SwapBlockHeader(block, swapped);
  Bytes bytes(reinterpret_cast<uint8_t*>(&swapped), reinterpret_cast<uint8_t*>(&swapped) + 300);
  EXPECT_EQ(0, std::memcmp(bytes.data(), "HUSHPrms\0\0\0\3std \0\0\0\x64\1\2\3\4", 24));
  EXPECT_EQ(0, std::memcmp(&swapped.set, &block.set, sizeof block.set));
  // Swapping twice restores the original, so the same function serves both directions, here with
  // one block as source and destination.
  SwapBlockHeader(swapped, swapped);
  EXPECT_EQ(0, std::memcmp(&swapped, &block, sizeof block));
}

TEST(CopyParameterSetSwapped, ConvertsBothWaysAndMovesOnlyTheNameCharacters) {
  const ParameterSet set = SampleSet();
  ParameterSet file;
  std::memset(&file, 0x77, sizeof file);
  // Numbers are reversed, but the name is a length byte plus single characters and has no byte
  // order. That is why 1 becomes 0x01000000 while the name reads the same on both sides.
  CopyParameterSetSwapped(set, file);
  EXPECT_EQ(0x01000000, file.showDialog);
  EXPECT_EQ("Portrait, soft", NameOf(file.name));
  EXPECT_EQ(0x77, file.name[15]);  // beyond the name: untouched
  EXPECT_EQ(int32_t(0x07000000), file.settings.value[0]);
  // This set starts uninitialised, and the name bytes behind the text are not written, so the
  // checks below compare field by field and not the whole struct.
  ParameterSet back;
  CopyParameterSetSwapped(file, back);
  EXPECT_EQ(1, back.showDialog);
  EXPECT_EQ("Portrait, soft", NameOf(back.name));
  for (int i = 0; i < kSettingCount; ++i) {
    EXPECT_EQ(set.settings.value[i], back.settings.value[i]);
  }
}

TEST(PackParameterFileRecord, WritesTheBigEndianLayout) {
  const Bytes bytes = PackedFile(SampleSet(), "soft.prm");
  ASSERT_EQ(size_t(kFileRecordSize), bytes.size());
  EXPECT_EQ(0, std::memcmp(bytes.data(), "HUSHPrms\0\0\0\3std \0\0\0\x64", 20));
  EXPECT_EQ(kParameterFileReserved, BigEndianAt(bytes, 20));
  EXPECT_EQ(1u, BigEndianAt(bytes, 24));
  // The length byte is that of the file name, 8, and not the 14 of the set's own name: packing
  // replaces the name stored in the set.
  EXPECT_EQ(8, bytes[28]);
  EXPECT_EQ(0, std::memcmp(&bytes[29], "soft.prm", 8));
  // The set's longer name remains behind the file name; everything else starts from zero.
  EXPECT_EQ(0, std::memcmp(&bytes[37], ", soft", 6));
  // The set's 14 characters end at offset 42, so the zeros start at 43. The name field takes 256
  // bytes from offset 28, which puts the first setting at 284.
  for (size_t i = 43; i < 284; ++i) ASSERT_EQ(0, bytes[i]) << "offset " << i;
  EXPECT_EQ(7u, BigEndianAt(bytes, 284));
  EXPECT_EQ(55u, BigEndianAt(bytes, 288));
  EXPECT_EQ(uint32_t(-3), BigEndianAt(bytes, 292));
  EXPECT_EQ(250u, BigEndianAt(bytes, 296));
}

TEST(UnpackFileRecord, ReadsBackWhatWasPackedUnclamped) {
  ParameterSet set = SampleSet();
  // The clamp cuts this setting to 10, so reading back 50 shows that neither packing nor unpacking
  // applies the ranges. A caller that needs values in range has to clamp them itself.
  set.settings.value[kSettingSize] = 50;
  const Bytes bytes = PackedFile(set, "wide.prm");
  ParameterBlock record;
  ASSERT_EQ(kRecordAccepted, UnpackFileRecord(bytes.data(), bytes.size(), record));
  // After unpacking, the header words are in native order, but the set inside the record is still
  // in file order. It has to go through CopyParameterSetSwapped before its numbers mean anything.
  EXPECT_EQ(kBlockSignature, record.signature);
  EXPECT_EQ(kBlockEditionNumber, record.editionNumber);
  ParameterSet loaded;
  CopyParameterSetSwapped(record.set, loaded);
  EXPECT_EQ(1, loaded.showDialog);
  EXPECT_EQ("wide.prm", NameOf(loaded.name));
  EXPECT_EQ(50, loaded.settings.value[kSettingSize]);
  EXPECT_EQ(250, loaded.settings.value[kSettingColors]);
}

TEST(UnpackFileRecord, ReadsOnlyTheFirst300BytesAndZeroFillsShortInput) {
  Bytes bytes = PackedFile(SampleSet(), "a.prm");
  bytes.resize(400, 0xFF);
  ParameterBlock record;
  EXPECT_EQ(kRecordAccepted, UnpackFileRecord(bytes.data(), bytes.size(), record));
  // 292 bytes: Mid Tones and Colors are missing and read as zero.
  EXPECT_EQ(kRecordAccepted, UnpackFileRecord(bytes.data(), 292, record));
  ParameterSet loaded;
  CopyParameterSetSwapped(record.set, loaded);
  // This word occupies offsets 288 to 291, the last one that fits in 292 bytes. The record still
  // held -3 and 250 from the first call, so the zeros below also show that unpacking clears old
  // content.
  EXPECT_EQ(55, loaded.settings.value[kSettingReduction]);
  EXPECT_EQ(0, loaded.settings.value[kSettingMidTones]);
  EXPECT_EQ(0, loaded.settings.value[kSettingColors]);
}

// One case overwrites a single header word of a valid file and then offers the first `length`
// bytes. Cases about length alone use offset 20, the reserved word, because its value does not
// affect the verdict.
struct HeaderCase {
  const char* label;
  size_t offset;   // header word to change
  uint32_t value;  // its new big-endian value
  size_t length;   // bytes of the file
  int32_t expected;
};

class HeaderChecks : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderChecks, AcceptOrRefuseWithTheRightWarning) {
  const HeaderCase& c = GetParam();
  Bytes bytes = PackedFile(SampleSet(), "x.prm");
  PutBigEndian(bytes, c.offset, c.value);
  ParameterBlock record;
  EXPECT_EQ(c.expected, UnpackFileRecord(bytes.data(), c.length, record));
}

// Short files follow from the zero filling: with 10 bytes, signature and type are complete but the
// version reads as 0 and is refused; with 4 bytes the type is already 0; with none the signature
// is. The value 0x03000000 is version 3 written in little-endian order.
INSTANTIATE_TEST_SUITE_P(FileRecord, HeaderChecks,
                         testing::ValuesIn(std::vector<HeaderCase>{
                             {"valid", 20, 0xDEADBEEF, 300, kRecordAccepted},
                             {"editionTag", 12, 0x70726F20, 300, kRecordAccepted},
                             {"editionNumber", 16, 7, 300, kRecordAccepted},
                             {"foreignSignature", 0, 0x48555349, 300, kRecordForeignSignature},
                             {"unknownType", 4, 0x50726D74, 300, kRecordUnknownType},
                             {"formatVersion2", 8, 2, 300, kRecordUnreadableVersion},
                             {"formatVersion4", 8, 4, 300, kRecordUnreadableVersion},
                             {"nativeOrderVersion", 8, 0x03000000, 300, kRecordUnreadableVersion},
                             {"tenBytesOfARecord", 20, 0, 10, kRecordUnreadableVersion},
                             {"empty", 20, 0, 0, kRecordForeignSignature},
                             {"signatureOnly", 20, 0, 4, kRecordUnknownType},
                             {"noVersion", 20, 0, 8, kRecordUnreadableVersion},
                         }),
                         [](const testing::TestParamInfo<HeaderCase>& info) {
                           // The label becomes part of the test name, so it must be unique and
                           // made of letters, digits or underscores.
                           return info.param.label;
                         });

TEST(UnpackFileRecord, RefusesATenByteForeignFileAsForeign) {
  const uint8_t text[10] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'r', 'm', '!'};
  ParameterBlock record;
  // The version word of this text is cut short as well, but the signature is tested first and
  // decides the answer.
  EXPECT_EQ(kRecordForeignSignature, UnpackFileRecord(text, sizeof text, record));
}

TEST(CheckRecordHeader, TestsSignatureBeforeTypeBeforeVersion) {
  ParameterBlock record;
  std::memset(&record, 0, sizeof record);
  EXPECT_EQ(kRecordForeignSignature, CheckRecordHeader(record));
  record.signature = kBlockSignature;
  EXPECT_EQ(kRecordUnknownType, CheckRecordHeader(record));
  record.recordType = kBlockRecordType;
  EXPECT_EQ(kRecordUnreadableVersion, CheckRecordHeader(record));
  record.formatVersion = kBlockFormatVersion;
  EXPECT_EQ(kRecordAccepted, CheckRecordHeader(record));
}

TEST(PackLastUsedRecord, KeepsTheBlocksOwnHeader) {
  ParameterBlock block;
  std::memset(&block, 0x33, sizeof block);
  FillBlockHeader(block);
  // Version 2 and the odd reserved word differ from what FillBlockHeader writes, so finding them
  // in the output shows that the header comes from the block. CheckRecordHeader would not accept
  // this version, yet packing does not refuse it.
  block.formatVersion = 2;
  block.reserved = 0xCAFEF00D;
  block.set = SampleSet();
  Bytes bytes(kFileRecordSize, 0xEE);
  PackLastUsedRecord(block, bytes.data());
  EXPECT_EQ(0, std::memcmp(bytes.data(), "HUSHPrms\0\0\0\2std \0\0\0\x64", 20));
  EXPECT_EQ(0xCAFEF00Du, BigEndianAt(bytes, 20));
  EXPECT_EQ(14, bytes[28]);
  EXPECT_EQ(0, bytes[28 + 15]);  // the record starts from zeros, not from the block's bytes
  EXPECT_EQ(7u, BigEndianAt(bytes, 284));
}

struct NameCase {
  const char* label;
  const char* path;
  // Counts the characters before the file name: "C:\presets\" has 11, so the name starts at index
  // 11.
  int32_t offset;
  const char* expected;
};

class FileNameParts : public testing::TestWithParam<NameCase> {};

TEST_P(FileNameParts, TakeTheNameAfterTheFolder) {
  const NameCase& c = GetParam();
  ShortString name;
  FileNamePart(c.path, c.offset, name);
  EXPECT_EQ(c.expected, NameOf(name));
}

// The result holds at most 31 characters, and a longer name is cut at the end, which can cost it
// its extension. A negative offset or one beyond the path falls back to the text after the last
// backslash. An offset equal to the path's length is still valid and gives an empty name.
INSTANTIATE_TEST_SUITE_P(
    FileRecord, FileNameParts,
    testing::ValuesIn(std::vector<NameCase>{
        {"dialogOffset", "C:\\presets\\soft.prm", 11, "soft.prm"},
        {"noFolder", "soft.prm", 0, "soft.prm"},
        {"exactly31", "C:\\abcdefghijklmnopqrstuvwxyz1.prm", 3, "abcdefghijklmnopqrstuvwxyz1.prm"},
        {"cutTo31", "C:\\a\\noise reduction for night skies.prm", 5,
         "noise reduction for night skies"},
        {"negativeOffset", "C:\\presets\\soft.prm", -1, "soft.prm"},
        {"offsetBeyondPath", "D:\\x/y\\z.prm", 400, "z.prm"},
        {"offsetAtEnd", "C:\\presets\\", 11, ""},
    }),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.label; });

TEST(AppendPathPart, AppendsWhatFitsIn255AndRefusesTheRestWhole) {
  ShortString path;
  const std::string base(250, 'a');
  SetName(path, base);
  ShortString part;
  SetName(part, "\\bcde");
  // 250 + 5 = 255 just fits, because the length byte can count no further. One more character is
  // refused, and the length stays 255 instead of wrapping to 0.
  EXPECT_TRUE(AppendPathPart(part, path));
  EXPECT_EQ(base + "\\bcde", NameOf(path));
  SetName(part, "f");
  EXPECT_FALSE(AppendPathPart(part, path));
  EXPECT_EQ(255, path[0]);
  SetName(path, base);
  SetName(part, "\\bcdef");
  // 250 + 6 = 256 is one too many. Nothing is appended, not even the part that would fit, unlike
  // AppendShortString, which cuts.
  EXPECT_FALSE(AppendPathPart(part, path));
  EXPECT_EQ(base, NameOf(path));
}

}  // namespace
