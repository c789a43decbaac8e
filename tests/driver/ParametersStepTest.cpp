// The Parameters step and the transfers between the host's block and the current set, driven
// through a fake host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "FakeHost.h"
#include "TestFiles.h"
#include "host/HostHandles.h"
#include "host/PluginState.h"
#include "params/ParameterRecord.h"
#include "params_win/ParametersStep.h"

namespace {

// Runs the Parameters step and the two transfers, LoadCurrentFromHost and StoreCurrentToHost, on a
// block held in a handle of the host's record. The step creates the block, seeded from the
// last-used file, or clamps an existing one; loading copies it to the global current set, and
// storing writes that set back to the block and to the file. The tests here run with the host's
// handle suite and with the plug-in's own fallback, while the later fixtures use the host suite
// with hidden sizes or forced failures. Plug-in state and the last-used file are shared between
// tests, so the fixtures reset both.
class ParametersStepTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ResetPluginState();
    DeleteFileAt(LastUsedFilePath());
    SetUpFakeHost(host, NoisyImage(8, 8, 3, 8), Rect{0, 0, 8, 8}, GetParam());
  }
  void TearDown() override {
    // A fallback handle is unknown to the fake suite, whose teardown would not free it. It has to
    // go through the plug-in's handle services while the record is still usable.
    if (host.record.parameters != nullptr) DisposeHostHandle(&host.record, host.record.parameters);
    TearDownFakeHost(host);
    DeleteFileAt(LastUsedFilePath());
  }

  // Hands the host an existing block, as a host keeps one between runs.
  ParameterBlock* GiveBlock(const ParameterSet& set) {
    // This overwrites the record's handle without freeing an earlier one, so call it once per
    // test. The returned pointer lets a test alter single fields afterwards.
    host.record.parameters = NewHostHandle(&host.record, int32_t(sizeof(ParameterBlock)));
    ParameterBlock* block = BlockOf(host);
    FillBlockHeader(*block);
    block->set = set;
    return block;
  }

  FakeHost host;
};

// Compares exactly, without clamping, and carries on after a mismatch so that each differing
// setting is reported with its index.
void ExpectSet(const ParameterSet& set, int32_t flag, const std::string& name,
               FilterSettings settings) {
  EXPECT_EQ(flag, set.showDialog);
  EXPECT_EQ(name, NameOf(set.name));
  for (int i = 0; i < kSettingCount; ++i) {
    EXPECT_EQ(settings.value[i], set.settings.value[i]) << "setting " << i;
  }
}

TEST_P(ParametersStepTest, NewBlockFromDefaultsCreatesAnEmptyLastUsedFile) {
  // The record starts without a handle, which is what makes the step create a block. With no
  // last-used file to read, the defaults stay, and the attempt leaves an empty file.
  ASSERT_EQ(0, ParametersStep(&host.record));
  ParameterBlock* block = BlockOf(host);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(kBlockSignature, block->signature);
  EXPECT_EQ(kBlockRecordType, block->recordType);
  EXPECT_EQ(3, block->formatVersion);
  EXPECT_EQ(kBlockEditionTag, block->editionTag);
  EXPECT_EQ(100, block->editionNumber);
  ExpectSet(block->set, 1, "Untitled parameters", FilterSettings{{4, 20, 0, 0}});
  Bytes bytes;
  ASSERT_TRUE(ReadFileBytes(LastUsedFilePath(), bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST_P(ParametersStepTest, NewBlockTakesTheLastUsedFileClampedWithTheFlagSet) {
  WriteFileBytes(LastUsedFilePath(),
                 FileRecordBytes(kBlockSignature, kBlockRecordType, 3,
                                 MakeSet(0, "last", FilterSettings{{12, 300, 50, -5}}), 0xABCD));
  ASSERT_EQ(0, ParametersStep(&host.record));
  ParameterBlock* block = BlockOf(host);
  // 12 is cut to 10, 300 to 100, and -5 is raised to 0, while 50 passes. The stored flag 0 becomes
  // 1, and the reserved word travels along from the file.
  ExpectSet(block->set, 1, "last", FilterSettings{{10, 100, 50, 0}});
  EXPECT_EQ(0xABCDu, block->reserved);
}

TEST_P(ParametersStepTest, NewBlockKeepsDefaultsForAMismatchedLastUsedFile) {
  // Only the record type is wrong, and that is enough to ignore the whole file without an error.
  WriteFileBytes(LastUsedFilePath(),
                 FileRecordBytes(kBlockSignature, FourCC("Prmx"), 3,
                                 MakeSet(0, "other", FilterSettings{{9, 9, 9, 9}})));
  ASSERT_EQ(0, ParametersStep(&host.record));
  ExpectSet(BlockOf(host)->set, 1, "Untitled parameters", FilterSettings{{4, 20, 0, 0}});
}

TEST_P(ParametersStepTest, ExistingBlockIsClampedAndAsksForTheDialog) {
  // Version 2 is accepted in a host's block, although a parameter file with that version is
  // refused. Size 0 becomes 1, its lower limit, while the other settings may be 0.
  GiveBlock(MakeSet(0, "kept", FilterSettings{{0, 250, -3, 100}}))->formatVersion = 2;
  ASSERT_EQ(0, ParametersStep(&host.record));
  ExpectSet(BlockOf(host)->set, 1, "kept", FilterSettings{{1, 100, 0, 100}});
  // The last-used file is consulted only for a new block; here it would otherwise have been
  // created empty.
  EXPECT_FALSE(FileExists(LastUsedFilePath()));
}

TEST_P(ParametersStepTest, ForeignBlockIsLeftUnchanged) {
  ParameterBlock* block = GiveBlock(MakeSet(0, "foreign", FilterSettings{{0, 250, -3, 100}}));
  block->signature = FourCC("HUSX");
  const ParameterBlock before = *block;
  // 2010 is the answer for a block that is not ours. The out-of-range values must survive too, so
  // the signature has to be checked before any clamping.
  EXPECT_EQ(2010, ParametersStep(&host.record));
  EXPECT_EQ(0, std::memcmp(&before, BlockOf(host), sizeof before));
  // Planting a set that is not the default shows that a refused load resets the current set
  // instead of leaving the previous run's values.
  CurrentParameterSet() = MakeSet(0, "current", FilterSettings{{2, 2, 2, 2}});
  EXPECT_EQ(2010, LoadCurrentFromHost(&host.record));
  ExpectSet(CurrentParameterSet(), 1, "Untitled parameters", FilterSettings{{4, 20, 0, 0}});
  // A refused store must not reach the last-used file either, as the check at the end shows.
  EXPECT_EQ(2010, StoreCurrentToHost(&host.record));
  EXPECT_EQ(0, std::memcmp(&before, BlockOf(host), sizeof before));
  EXPECT_FALSE(FileExists(LastUsedFilePath()));
}

TEST_P(ParametersStepTest, LoadCurrentFromHostTakesValuesUnclamped) {
  // Clamping belongs to the Parameters step, so a load without it passes 25, 101 and -1 on, and
  // the flag stays 0.
  GiveBlock(MakeSet(0, "big", FilterSettings{{25, 101, -1, 7}}))->formatVersion = 2;
  ASSERT_EQ(0, LoadCurrentFromHost(&host.record));
  ExpectSet(CurrentParameterSet(), 0, "big", FilterSettings{{25, 101, -1, 7}});
}

TEST_P(ParametersStepTest, StoreCurrentToHostWritesBlockAndLastUsedFile) {
  // The current set has no reserved word. The one in the file must therefore come from the host's
  // block, where it was before the store.
  GiveBlock(MakeSet(1, "old", FilterSettings{{4, 20, 0, 0}}))->reserved = 0x55AA;
  CurrentParameterSet() = MakeSet(0, "confirmed", FilterSettings{{3, 60, 10, 40}});
  ASSERT_EQ(0, StoreCurrentToHost(&host.record));
  ExpectSet(BlockOf(host)->set, 0, "confirmed", FilterSettings{{3, 60, 10, 40}});
  Bytes bytes;
  ASSERT_TRUE(ReadFileBytes(LastUsedFilePath(), bytes));
  ASSERT_EQ(300u, bytes.size());
  EXPECT_EQ(0x55AAu, BigEndianAt(bytes, 20));
  EXPECT_EQ(0u, BigEndianAt(bytes, 24));
  EXPECT_EQ("confirmed", NameOf(&bytes[28]));
  EXPECT_EQ(60u, BigEndianAt(bytes, 288));
}

TEST_P(ParametersStepTest, WithoutAHandleTheTransfersAnswerNoHandle) {
  CurrentParameterSet() = MakeSet(0, "current", FilterSettings{{2, 2, 2, 2}});
  // A missing handle has its own code, distinct from 2010, but the effect is the same: defaults in
  // the current set, and no last-used file written.
  EXPECT_EQ(nilHandleErr, LoadCurrentFromHost(&host.record));
  ExpectSet(CurrentParameterSet(), 1, "Untitled parameters", FilterSettings{{4, 20, 0, 0}});
  EXPECT_EQ(nilHandleErr, StoreCurrentToHost(&host.record));
  EXPECT_FALSE(FileExists(LastUsedFilePath()));
}

// Hosts hand back whatever they stored: a handle known to be shorter than a block is one that
// holds no block of ours, however its first bytes read, and no byte of it is read past its end or
// written. Longer handles hold a block in their first 300 bytes.
TEST_P(ParametersStepTest, HandlesOfEverySizeAreReadWithinTheirBytes) {
  ParameterBlock model;
  FillBlockHeader(model);
  model.set = MakeSet(0, "stored", FilterSettings{{7, 30, 40, 50}});
  // At 23 bytes the signature, type and version are complete and correct, and at 299 a single byte
  // is missing; both must still be refused. 1000 checks that bytes beyond the block are left
  // alone.
  for (int32_t size : {0, 1, 4, 23, 299, 300, 1000}) {
    SCOPED_TRACE(size);
    // A suite that answers 0 tells no size at all (see ParametersStepUnknownSizes).
    if (size == 0 && GetParam()) continue;
    // Each pass needs the file gone, because its presence later tells whether this pass's store
    // went through.
    DeleteFileAt(LastUsedFilePath());
    host.record.parameters = NewHostHandle(&host.record, size);
    ASSERT_NE(nullptr, host.record.parameters);
    // Windows gives an empty block one byte.
    const int32_t got = HostHandleSize(&host.record, host.record.parameters);
    ASSERT_TRUE(got == size || (size == 0 && got == 1)) << got;
    // The filler 0x5A marks bytes beyond the model. This copy is kept as the expected content and
    // updated below where a change is due.
    Bytes bytes(size_t(size), 0x5A);
    std::memcpy(bytes.data(), &model, std::min(bytes.size(), sizeof model));
    auto* data = static_cast<uint8_t*>(LockHostHandle(&host.record, host.record.parameters, false));
    if (size > 0) std::memcpy(data, bytes.data(), bytes.size());
    UnlockHostHandle(&host.record, host.record.parameters);
    auto contents = [&] {
      const auto* p = static_cast<const uint8_t*>(
          LockHostHandle(&host.record, host.record.parameters, false));
      Bytes now(p, p + size);
      UnlockHostHandle(&host.record, host.record.parameters);
      return now;
    };

    const bool ours = size >= 300;
    EXPECT_EQ(ours ? 0 : 2010, LoadCurrentFromHost(&host.record));
    ExpectSet(CurrentParameterSet(), ours ? 0 : 1, ours ? "stored" : "Untitled parameters",
              ours ? FilterSettings{{7, 30, 40, 50}} : FilterSettings{{4, 20, 0, 0}});
    // 9 differs from the stored 7 and lies within 1 to 10, so the step that follows does not clamp
    // it.
    CurrentParameterSet().settings.value[kSettingSize] = 9;
    EXPECT_EQ(ours ? 0 : 2010, StoreCurrentToHost(&host.record));
    EXPECT_EQ(ours, FileExists(LastUsedFilePath()));
    EXPECT_EQ(ours ? 0 : 2010, ParametersStep(&host.record));
    if (ours) {
      // The block in memory is little-endian, so the low byte of Size is at 284 itself; in the
      // big-endian file it would be at 287.
      bytes[284] = 9;  // Size, stored
      bytes[24] = 1;   // showDialog, set by the Parameters step
    }
    EXPECT_TRUE(contents() == bytes);
    DisposeHostHandle(&host.record, host.record.parameters);
    // Clearing the pointer keeps TearDown from disposing the same handle again.
    host.record.parameters = nullptr;
  }
}

INSTANTIATE_TEST_SUITE_P(Handles, ParametersStepTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "HostSuite" : "Fallback";
                         });

// A host suite whose getSizeProc answers 0 for every handle: the size is unknown, not short, so
// the block is used as it stands and its signature decides.
class ParametersStepUnknownSizes : public testing::Test {
 protected:
  void SetUp() override {
    ResetPluginState();
    DeleteFileAt(LastUsedFilePath());
    SetUpFakeHost(host, NoisyImage(8, 8, 3, 8), Rect{0, 0, 8, 8}, true);
    // The sizes are hidden after the host is set up, and for the whole test, including the block
    // the step creates itself.
    host.sizesUnknown = true;
  }
  void TearDown() override {
    TearDownFakeHost(host);
    DeleteFileAt(LastUsedFilePath());
  }
  FakeHost host;
};

TEST_F(ParametersStepUnknownSizes, TheBlockMadeByTheParametersStepServesTheRun) {
  ASSERT_EQ(0, ParametersStep(&host.record));
  // Confirms that the size really is hidden; otherwise the calls below would only repeat the
  // ordinary case.
  ASSERT_EQ(kHostHandleSizeUnknown, HostHandleSize(&host.record, host.record.parameters));
  ASSERT_EQ(0, LoadCurrentFromHost(&host.record));
  ExpectSet(CurrentParameterSet(), 1, "Untitled parameters", FilterSettings{{4, 20, 0, 0}});
  CurrentParameterSet().settings.value[kSettingColors] = 35;
  ASSERT_EQ(0, StoreCurrentToHost(&host.record));
  EXPECT_EQ(35, BlockOf(host)->set.settings.value[kSettingColors]);
  EXPECT_TRUE(FileExists(LastUsedFilePath()));
}

TEST_F(ParametersStepUnknownSizes, AStoredBlockIsTakenByItsSignature) {
  for (int32_t size : {300, 1000}) {
    for (bool ours : {true, false}) {
      SCOPED_TRACE(std::to_string(size) + (ours ? " bytes, ours" : " bytes, foreign"));
      host.record.parameters = NewHostHandle(&host.record, size);
      ParameterBlock* block = BlockOf(host);
      FillBlockHeader(*block);
      block->set = MakeSet(0, "stored", FilterSettings{{12, 30, 40, 50}});
      if (!ours) block->signature = FourCC("HUSX");
      const ParameterBlock before = *block;
      // The step runs before the load on purpose: loading does not clamp, so the 10 found in place
      // of 12 and the flag 1 show that the step changed the block.
      EXPECT_EQ(ours ? 0 : 2010, ParametersStep(&host.record));
      EXPECT_EQ(ours ? 0 : 2010, LoadCurrentFromHost(&host.record));
      if (ours) {
        ExpectSet(CurrentParameterSet(), 1, "stored", FilterSettings{{10, 30, 40, 50}});
      } else {
        // With no size to go by, the signature alone must keep a foreign block from being clamped
        // or flagged.
        EXPECT_EQ(0, std::memcmp(&before, BlockOf(host), sizeof before));
      }
      DisposeHostHandle(&host.record, host.record.parameters);
      host.record.parameters = nullptr;
    }
  }
}

// Failures of the host's handle suite.
class ParametersStepFailures : public testing::Test {
 protected:
  void SetUp() override {
    ResetPluginState();
    DeleteFileAt(LastUsedFilePath());
    SetUpFakeHost(host, NoisyImage(8, 8, 3, 8), Rect{0, 0, 8, 8}, true);
  }
  void TearDown() override {
    // These tests always use the fake suite, so its teardown also frees a handle that a test
    // leaves in the record.
    TearDownFakeHost(host);
    DeleteFileAt(LastUsedFilePath());
  }
  FakeHost host;
};

TEST_F(ParametersStepFailures, NoMemoryForANewBlock) {
  host.failNew = true;
  EXPECT_EQ(memFullErr, ParametersStep(&host.record));
  // The host must not be left with a handle that was never allocated.
  EXPECT_EQ(nullptr, host.record.parameters);
}

TEST_F(ParametersStepFailures, ANewBlockThatCannotBeLockedIsDisposed) {
  host.failLock = true;
  EXPECT_EQ(memPCErr, ParametersStep(&host.record));
  // Allocation succeeds here and the lock fails, so the block was never filled. It has to be
  // disposed and the record cleared, or the next call would take it for an existing block.
  EXPECT_EQ(nullptr, host.record.parameters);
  EXPECT_EQ(1, host.handlesCreated);
  EXPECT_EQ(1, host.handlesDisposed);
}

TEST_F(ParametersStepFailures, AnExistingBlockThatCannotBeLocked) {
  host.record.parameters = NewHostHandle(&host.record, 300);
  // A failed lock is reported as memPCErr, not as 2010, since nothing could be read to judge the
  // block. Unlike a new block, the host's existing one stays alive.
  host.failLock = true;
  EXPECT_EQ(memPCErr, ParametersStep(&host.record));
  EXPECT_EQ(memPCErr, LoadCurrentFromHost(&host.record));
  EXPECT_EQ(memPCErr, StoreCurrentToHost(&host.record));
  EXPECT_EQ(0, host.live[0]->locks);
}

TEST_F(ParametersStepFailures, LocksArePairedWithUnlocks) {
  ASSERT_EQ(0, ParametersStep(&host.record));
  // The second call takes the path for an existing block; one live handle at the end shows that it
  // did not allocate another.
  ASSERT_EQ(0, ParametersStep(&host.record));
  ASSERT_EQ(0, LoadCurrentFromHost(&host.record));
  ASSERT_EQ(0, StoreCurrentToHost(&host.record));
  ASSERT_EQ(1u, host.live.size());
  EXPECT_EQ(0, host.live[0]->locks);
}

}  // namespace
