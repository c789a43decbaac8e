// Parameter files and the last-used settings file on a real file system (under Wine).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "tools/filterhost/MessageBoxes.h"
#include "TestFiles.h"
#include "hostapi/HostInterface.h"
#include "params_win/ParameterFiles.h"
#include "params/ParameterRecord.h"

namespace {

// Exercises saving, loading and refusing parameter files, building the settings folder path, and
// the last-used settings file, all against real files. Saving writes the global current set as a
// 300-byte big-endian record, and loading replaces that set, so the tests plant known values first
// and look for them in the bytes or in the set afterwards. The last-used functions work on a
// ParameterBlock passed in and on one fixed path, so that file is deleted before and after each
// test that uses it.
constexpr char kIncompatible[] = "This plug-in encountered incompatible parameters. \r";

class ParameterFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The current set is global and outlives a test, so it is planted anew here. Its four values
    // differ from one another and from the defaults 4, 20, 0, 0, which makes a swapped or unloaded
    // setting visible.
    CurrentParameterSet() = MakeSet(1, "Night sky", FilterSettings{{6, 45, 30, 70}});
  }

  // Saves the current set as `name` in the scratch folder, with the dialog's file-name offset.
  std::string Save(const std::string& name, Bytes& bytes) {
    const std::string path = scratch.File(name);
    // The offset says where the file name starts: a folder path of 10 characters plus its
    // separator gives 11. Failures here are non-fatal because gtest's ASSERT macros need a
    // function returning void.
    EXPECT_EQ(0, SaveParameterFileToPath(path.c_str(), int32_t(scratch.path.size() + 1)));
    EXPECT_TRUE(ReadFileBytes(path, bytes));
    return path;
  }

  ScratchFolder scratch;
};

TEST_F(ParameterFiles, SavedFileHasTheBigEndianLayout) {
  Bytes bytes;
  Save("soft.prm", bytes);
  ASSERT_EQ(300u, bytes.size());
  // Five 4-byte fields are compared at once: signature, record type, version 3, edition tag and
  // edition number 0x64, which is 100. The explicit length is needed because the literal contains
  // zero bytes.
  EXPECT_EQ(0, std::memcmp(bytes.data(), "HUSHPrms\0\0\0\3std \0\0\0\x64", 20));
  EXPECT_EQ(0, std::memcmp(&bytes[24], "\0\0\0\1", 4));  // saved from the dialog: flag 1
  EXPECT_EQ("soft.prm", NameOf(&bytes[28]));
  // The name field runs from byte 28 to 283; four 4-byte settings follow and end the record at
  // 300.
  EXPECT_EQ(6u, BigEndianAt(bytes, 284));
  EXPECT_EQ(45u, BigEndianAt(bytes, 288));
  EXPECT_EQ(30u, BigEndianAt(bytes, 292));
  EXPECT_EQ(70u, BigEndianAt(bytes, 296));
  // Saving does not rename the current set.
  EXPECT_EQ("Night sky", NameOf(CurrentParameterSet().name));
}

TEST_F(ParameterFiles, RoundTripReplacesFlagNameAndSettings) {
  // A reset set has the flag at 1, so 0 after loading can only have come from the file.
  CurrentParameterSet().showDialog = 0;
  Bytes bytes;
  const std::string path = Save("evening.prm", bytes);
  // Without this reset the saved values would still be in the current set, and a load that did
  // nothing would pass.
  ResetCurrentParameters();
  ASSERT_EQ(0, LoadParameterFileFromPath(path.c_str()));
  const ParameterSet& current = CurrentParameterSet();
  EXPECT_EQ(0, current.showDialog);
  EXPECT_EQ("evening.prm", NameOf(current.name));
  EXPECT_EQ(6, current.settings.value[kSettingSize]);
  EXPECT_EQ(45, current.settings.value[kSettingReduction]);
  EXPECT_EQ(30, current.settings.value[kSettingMidTones]);
  EXPECT_EQ(70, current.settings.value[kSettingColors]);
}

TEST_F(ParameterFiles, LongFileNameIsCutTo31Characters) {
  Bytes bytes;
  // The cut falls at 31 characters although the field has 256 bytes, and it takes the extension
  // with it.
  Save("noise reduction for long exposures.prm", bytes);
  EXPECT_EQ("noise reduction for long exposu", NameOf(&bytes[28]));
}

TEST_F(ParameterFiles, LoadTakesSettingsUnclampedAndIgnoresEditionFields) {
  // 50, 300 and -4 lie outside the ranges that the Parameters step enforces (1 to 10 for Size, 0
  // to 100 for the others). Loading must hand them over as they are.
  Bytes bytes = FileRecordBytes(kBlockSignature, kBlockRecordType, 3,
                                MakeSet(1, "wide", FilterSettings{{50, 300, -4, 7}}), 0xFFFFFFFF);
  bytes[12] = 'p';          // editionTag
  bytes[19] = 0x65;         // editionNumber 101
  bytes.resize(320, 0x11);  // bytes after the record are ignored
  const std::string path = scratch.File("wide.prm");
  WriteFileBytes(path, bytes);
  ASSERT_EQ(0, LoadParameterFileFromPath(path.c_str()));
  const ParameterSet& current = CurrentParameterSet();
  EXPECT_EQ("wide", NameOf(current.name));
  EXPECT_EQ(50, current.settings.value[kSettingSize]);
  EXPECT_EQ(300, current.settings.value[kSettingReduction]);
  EXPECT_EQ(-4, current.settings.value[kSettingMidTones]);
}

TEST_F(ParameterFiles, MissingFileGivesTheSystemErrorAndKeepsTheSet) {
  const std::string path = scratch.File("absent.prm");
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, LoadParameterFileFromPath(path.c_str()));
  EXPECT_EQ("Night sky", NameOf(CurrentParameterSet().name));
  // Here the folder itself is absent, so the system answers with the path error instead of the
  // file error.
  const std::string folder = scratch.File("absent\\x.prm");
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, SaveParameterFileToPath(folder.c_str(), -1));
}

// One refused file: the label becomes the test's name, and the reason is the text expected after
// the common first line of the message.
struct Refusal {
  const char* label;
  Bytes bytes;
  const char* reason;
};

class ParameterFileRefusals : public testing::TestWithParam<Refusal> {};

TEST_P(ParameterFileRefusals, WarnAndKeepTheCurrentSet) {
  const Refusal& c = GetParam();
  ScratchFolder scratch;
  const std::string path = scratch.File("refused.prm");
  WriteFileBytes(path, c.bytes);
  CurrentParameterSet() = MakeSet(1, "kept", FilterSettings{{3, 33, 44, 55}});
  {
    // The catcher has to exist before the load, since the refusal is reported through a message
    // box. The load itself still answers 0, so a caller cannot tell a refusal from success by the
    // result.
    MessageBoxCatcher catcher;
    EXPECT_EQ(0, LoadParameterFileFromPath(path.c_str()));
    ASSERT_EQ(1u, catcher.boxes().size());
    EXPECT_EQ("Hushgrain", catcher.boxes()[0].caption);
    EXPECT_EQ(std::string(kIncompatible) + c.reason, catcher.boxes()[0].text);
  }
  const ParameterSet& current = CurrentParameterSet();
  EXPECT_EQ("kept", NameOf(current.name));
  EXPECT_EQ(1, current.showDialog);
  EXPECT_EQ(33, current.settings.value[kSettingReduction]);
}

// Flag, name and values all differ from the "kept" set, so anything taken over from a refused
// record shows.
const ParameterSet kFileSet = MakeSet(0, "other", FilterSettings{{9, 90, 9, 90}});
const char kForeign[] = "These parameters were created by a different plug-in.";

// The first three records differ from a good one in a single header field, which ties each message
// to its field. Ten bytes or none get the foreign-signature message; there is no separate one for
// short files. Labels must stay letters, digits or underscores, as gtest requires of test names.
INSTANTIATE_TEST_SUITE_P(
    ParameterFiles, ParameterFileRefusals,
    testing::ValuesIn(std::vector<Refusal>{
        {"foreignSignature", FileRecordBytes(FourCC("HUSX"), kBlockRecordType, 3, kFileSet),
         kForeign},
        {"unknownType", FileRecordBytes(kBlockSignature, FourCC("Prmx"), 3, kFileSet),
         "The filetype of these parameters is unknown."},
        {"formatVersion2", FileRecordBytes(kBlockSignature, kBlockRecordType, 2, kFileSet),
         "This version of parameters can not be read."},
        {"tenBytes", Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}, kForeign},
        {"empty", Bytes{}, kForeign},
    }),
    [](const testing::TestParamInfo<Refusal>& info) { return info.param.label; });

TEST(SettingsFolder, IsBuiltBelowTheBaseWithOneSeparator) {
  ScratchFolder scratch;
  // Both spellings of the base must give the same path. The second pass also finds the folders
  // already there, which must not count as a failure.
  for (const std::string& base : {scratch.path, scratch.path + "\\"}) {
    ShortString path;
    ASSERT_EQ(0, BuildSettingsFolderFrom(base.c_str(), path));
    EXPECT_EQ(scratch.path + "\\orvanta\\PS Filters\\", NameOf(path));
    EXPECT_TRUE(FileExists(scratch.path + "\\orvanta\\PS Filters"));
  }
}

TEST(SettingsFolder, RefusesAPathThatDoesNotFitInsteadOfCuttingIt) {
  ScratchFolder scratch;
  // 240 characters: the folder would fit the system's limit, not 255 with the two folder names.
  std::string base = scratch.path + "\\";
  // The base is padded to exactly 240 characters. The two folder names with their separators add
  // 20, making 260, which is more than the 255 a ShortString holds.
  base += std::string(240 - base.size(), 'b');
  // The base really exists, so the refusal below comes from the length. It must come before any
  // folder is made, or a stray first level would be left behind.
  ASSERT_TRUE(CreateDirectoryA(base.c_str(), nullptr));
  ShortString path;
  EXPECT_EQ(kSettingsPathTooLong, BuildSettingsFolderFrom(base.c_str(), path));
  EXPECT_FALSE(FileExists(base + "\\orvanta"));
  EXPECT_FALSE(FileExists(base + "\\orvanta\\PS Filters"));
  EXPECT_EQ(fnfErr, BuildSettingsFolderFrom("", path));
  EXPECT_EQ(kSettingsPathTooLong, BuildSettingsFolderFrom(std::string(300, 'c').c_str(), path));
}

TEST(SettingsFolder, DefaultBaseIsTheApplicationDataFolder) {
  char base[MAX_PATH + 1];
  ASSERT_GT(GetSettingsBaseFolder(base), 0);
  ShortString path;
  ASSERT_EQ(0, BuildSettingsFolder(path));
  EXPECT_EQ(SettingsFolderPath() + "\\", NameOf(path));
}

// The last-used settings file is shared by every test of the build's Wine prefix; CTest runs
// the tests that touch it one at a time.
class LastUsedSettings : public testing::Test {
 protected:
  // Deleting beforehand as well clears what an interrupted run may have left.
  void SetUp() override { DeleteFileAt(LastUsedFilePath()); }
  void TearDown() override { DeleteFileAt(LastUsedFilePath()); }
};

TEST_F(LastUsedSettings, WriteThenReadCarriesTheBlockAndItsReservedWord) {
  ParameterBlock block;
  std::memset(&block, 0, sizeof block);
  FillBlockHeader(block);
  // Four different bytes make the order visible: the file must hold 12 34 56 78.
  block.reserved = 0x12345678;
  block.set = MakeSet(0, "confirmed", FilterSettings{{8, 10, 20, 30}});
  ASSERT_EQ(0, WriteLastUsedSettings(block));
  Bytes bytes;
  ASSERT_TRUE(ReadFileBytes(LastUsedFilePath(), bytes));
  ASSERT_EQ(300u, bytes.size());
  EXPECT_EQ(0, std::memcmp(bytes.data(), "HUSHPrms\0\0\0\3std \0\0\0\x64\x12\x34\x56\x78", 24));
  EXPECT_EQ(0u, BigEndianAt(bytes, 24));
  EXPECT_EQ(8u, BigEndianAt(bytes, 284));

  ParameterBlock read;
  std::memset(&read, 0, sizeof read);
  FillBlockHeader(read);
  // Defaults are flag 1 and Colors 0, so the 0 and 30 checked below must come from the file.
  ResetParameterSet(read.set);
  ASSERT_EQ(0, ReadLastUsedSettings(read));
  EXPECT_EQ(0x12345678u, read.reserved);
  EXPECT_EQ(0, read.set.showDialog);
  EXPECT_EQ("confirmed", NameOf(read.set.name));
  EXPECT_EQ(30, read.set.settings.value[kSettingColors]);
}

TEST_F(LastUsedSettings, WriteKeepsTheBytesOfALongerFileAfterTheRecord) {
  // The 300-byte record overwrites the start without truncating: bytes 300 and 399 are the first
  // and last of the old content that must survive.
  Bytes longer(400, 0x42);
  WriteFileBytes(LastUsedFilePath(), longer);
  ParameterBlock block;
  std::memset(&block, 0, sizeof block);
  FillBlockHeader(block);
  ResetParameterSet(block.set);
  ASSERT_EQ(0, WriteLastUsedSettings(block));
  Bytes bytes;
  ASSERT_TRUE(ReadFileBytes(LastUsedFilePath(), bytes));
  ASSERT_EQ(400u, bytes.size());
  EXPECT_EQ(0, std::memcmp(bytes.data(), "HUSH", 4));
  EXPECT_EQ(0x42, bytes[300]);
  EXPECT_EQ(0x42, bytes[399]);
}

TEST_F(LastUsedSettings, ReadCreatesAMissingFileEmptyAndTakesNothingFromAForeignOne) {
  ParameterBlock block;
  std::memset(&block, 0, sizeof block);
  FillBlockHeader(block);
  ResetParameterSet(block.set);
  // The copy allows a comparison of the whole block, header and reserved word included; zeroing
  // the block first gives every byte a known value.
  const ParameterBlock before = block;
  ASSERT_EQ(0, ReadLastUsedSettings(block));
  Bytes bytes;
  ASSERT_TRUE(ReadFileBytes(LastUsedFilePath(), bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(0, std::memcmp(&before, &block, sizeof block));

  // Only the version is wrong here. The reserved word 7 would betray a read that copied part of
  // the record before checking it, and the mismatch still answers 0.
  WriteFileBytes(LastUsedFilePath(),
                 FileRecordBytes(kBlockSignature, kBlockRecordType, 2, kFileSet, 7));
  ASSERT_EQ(0, ReadLastUsedSettings(block));
  EXPECT_EQ(0, std::memcmp(&before, &block, sizeof block));
}

}  // namespace
