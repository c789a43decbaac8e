// The handle services on both paths: a usable host suite, and the global-memory fallback taken for
// every suite that is not usable.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "host/HostHandles.h"

namespace {

// A host suite that counts its calls and hands out blocks of its own.
struct FakeSuite {
  int newCalls = 0, disposeCalls = 0, lockCalls = 0, unlockCalls = 0, otherCalls = 0;
  int32_t lastSize = -1;
  // Starts at 2, which is neither of the values the lock tests expect, so a flag that never
  // arrived would be noticed.
  Boolean lastMoveHigh = 2;
  Handle lastHandle = nullptr;
  int32_t sizeAnswer = 0;  // what getSizeProc answers
  char block[64] = {};
};
// The procedures below receive no context argument, so they can record their calls only in a
// global. SetUp resets it for each test of the fixture.
FakeSuite suite;
// The handle is just the address of the block and is never followed by the fake suite. Resetting
// the suite assigns new content to the same object, so this address stays valid.
const Handle kHostHandle = reinterpret_cast<Handle>(&suite.block);

Handle HOST_CALLBACK FakeNew(int32_t size) {
  ++suite.newCalls;
  suite.lastSize = size;
  return kHostHandle;
}
void HOST_CALLBACK FakeDispose(Handle handle) {
  ++suite.disposeCalls;
  suite.lastHandle = handle;
}
int32_t HOST_CALLBACK FakeGetSize(Handle handle) {
  // getSizeProc and setSizeProc share one counter, which lets a test rule out both with a single
  // check.
  ++suite.otherCalls;
  suite.lastHandle = handle;
  return suite.sizeAnswer;
}
OSErr HOST_CALLBACK FakeSetSize(Handle, int32_t) {
  ++suite.otherCalls;
  return 0;
}
char* HOST_CALLBACK FakeLock(Handle handle, Boolean moveHigh) {
  ++suite.lockCalls;
  suite.lastHandle = handle;
  suite.lastMoveHigh = moveHigh;
  return suite.block;
}
void HOST_CALLBACK FakeUnlock(Handle handle) {
  ++suite.unlockCalls;
  suite.lastHandle = handle;
}

HandleProcs UsableProcs() {
  HandleProcs procs{};
  procs.handleProcsVersion = 1;
  // Declares 8 procedures although six pointers are set here. Six is the least the services
  // accept.
  procs.numHandleProcs = 8;
  procs.newProc = FakeNew;
  procs.disposeProc = FakeDispose;
  procs.getSizeProc = FakeGetSize;
  procs.setSizeProc = FakeSetSize;
  procs.lockProc = FakeLock;
  procs.unlockProc = FakeUnlock;
  return procs;
}

struct HandleServices : testing::Test {
  HandleProcs procs = UsableProcs();
  FilterRecord record{};
  void SetUp() override {
    suite = FakeSuite{};
    // The record points at this fixture's own table, so a test can change `procs` after SetUp and
    // the services see the change.
    record.handleProcs = &procs;
  }
  int HostCalls() const {
    return suite.newCalls + suite.disposeCalls + suite.lockCalls + suite.unlockCalls +
           suite.otherCalls;
  }
};

// The fallback's master block: a moveable 4-byte block holding the data block's address.
struct MasterBlockState {
  bool valid;
  UINT lockCount;
  SIZE_T size;
};
// The flags must be tested for an invalid handle before the lock count is taken from them.
// GMEM_INVALID_HANDLE lies outside the GMEM_LOCKCOUNT bits, so a freed block would otherwise look
// like a valid one with no locks.
MasterBlockState InspectMaster(HostHandle handle) {
  const UINT flags = GlobalFlags(reinterpret_cast<HGLOBAL>(handle));
  if (flags == GMEM_INVALID_HANDLE) return {false, 0, 0};
  return {true, flags & GMEM_LOCKCOUNT, GlobalSize(reinterpret_cast<HGLOBAL>(handle))};
}
// Reads the data address straight from the master block, independently of LockHostHandle, so the
// two can be compared. The lock is released again to leave the count as it was.
void* DataAddress(HostHandle handle) {
  auto* slot = static_cast<void**>(GlobalLock(reinterpret_cast<HGLOBAL>(handle)));
  void* address = slot != nullptr ? *slot : nullptr;
  GlobalUnlock(reinterpret_cast<HGLOBAL>(handle));
  return address;
}

TEST_F(HandleServices, UsableSuiteServesAllFourOperations) {
  // If the suite were not usable, the fallback would serve the calls below and the counters would
  // stay at 0, so the test stops here in that case.
  ASSERT_TRUE(HostHandleServicesUsable(&record));
  HostHandle handle = NewHostHandle(&record, 300);
  EXPECT_EQ(handle, kHostHandle);
  EXPECT_EQ(suite.lastSize, 300);
  EXPECT_EQ(LockHostHandle(&record, handle, true), suite.block);
  // The bool arrives at the host as a Boolean of exactly 1 or 0.
  EXPECT_EQ(suite.lastMoveHigh, 1);
  EXPECT_EQ(LockHostHandle(&record, handle, false), suite.block);
  EXPECT_EQ(suite.lastMoveHigh, 0);
  UnlockHostHandle(&record, handle);
  EXPECT_EQ(suite.lastHandle, kHostHandle);
  DisposeHostHandle(&record, handle);
  EXPECT_EQ(suite.lastHandle, kHostHandle);
  EXPECT_EQ(suite.newCalls, 1);
  EXPECT_EQ(suite.lockCalls, 2);
  EXPECT_EQ(suite.unlockCalls, 1);
  EXPECT_EQ(suite.disposeCalls, 1);
  EXPECT_EQ(suite.otherCalls, 0) << "getSizeProc and setSizeProc are never called";
}

// The suite's getSizeProc decides the size; an answer of 0 or less is no size at all, since some
// hosts answer 0 for every handle they made.
TEST_F(HandleServices, SizeIsTheSuitesAnswerOrUnknown) {
  const struct {
    int32_t answer, size;
  } cases[] = {{300, 300},
               {1, 1},
               {INT32_MAX, INT32_MAX},
               {0, kHostHandleSizeUnknown},
               {-1, kHostHandleSizeUnknown},
               {INT32_MIN, kHostHandleSizeUnknown}};
  for (const auto& c : cases) {
    suite.sizeAnswer = c.answer;
    EXPECT_EQ(HostHandleSize(&record, kHostHandle), c.size) << c.answer;
    EXPECT_EQ(suite.lastHandle, kHostHandle);
  }
  // A null handle has a known size of 0, which is a different answer from kHostHandleSizeUnknown
  // for a handle whose size the host does not tell.
  EXPECT_EQ(HostHandleSize(&record, nullptr), 0) << "a null handle has no bytes";
  // There was one call per case and none for the null handle, so the count must equal the number
  // of cases.
  EXPECT_EQ(suite.otherCalls, int(std::size(cases))) << "a null handle is never passed to the host";
}

TEST_F(HandleServices, SixProceduresAreEnough) {
  procs.numHandleProcs = 6;
  EXPECT_TRUE(HostHandleServicesUsable(&record));
}

// Ways in which a host's suite is not usable; each is served by the fallback.
struct UnusableSuite {
  const char* name;
  // Receives the record as well as the table, because one case removes the record's pointer to the
  // table instead of changing a field in it. The lambdas capture nothing, which is what lets them
  // convert to a plain function pointer.
  void (*spoil)(FilterRecord& record, HandleProcs& procs);
};

// GoogleTest finds this overload by argument type and prints the name. Without it the parameter
// would appear as raw bytes.
void PrintTo(const UnusableSuite& suite, std::ostream* out) { *out << suite.name; }

// Each entry spoils one property of an otherwise usable suite, so each condition is shown to be
// enough on its own. Even a missing getSizeProc or setSizeProc rejects the whole suite, though
// setSizeProc is not needed for locking or disposal.
const UnusableSuite kUnusableSuites[] = {
    {"Version2", [](FilterRecord&, HandleProcs& p) { p.handleProcsVersion = 2; }},
    {"Version0", [](FilterRecord&, HandleProcs& p) { p.handleProcsVersion = 0; }},
    {"FiveProcedures", [](FilterRecord&, HandleProcs& p) { p.numHandleProcs = 5; }},
    {"NegativeCount", [](FilterRecord&, HandleProcs& p) { p.numHandleProcs = -8; }},
    {"NoNewProc", [](FilterRecord&, HandleProcs& p) { p.newProc = nullptr; }},
    {"NoDisposeProc", [](FilterRecord&, HandleProcs& p) { p.disposeProc = nullptr; }},
    {"NoGetSizeProc", [](FilterRecord&, HandleProcs& p) { p.getSizeProc = nullptr; }},
    {"NoSetSizeProc", [](FilterRecord&, HandleProcs& p) { p.setSizeProc = nullptr; }},
    {"NoLockProc", [](FilterRecord&, HandleProcs& p) { p.lockProc = nullptr; }},
    {"NoUnlockProc", [](FilterRecord&, HandleProcs& p) { p.unlockProc = nullptr; }},
    {"NoHandleProcs", [](FilterRecord& r, HandleProcs&) { r.handleProcs = nullptr; }},
};

struct FallbackFor : HandleServices, testing::WithParamInterface<UnusableSuite> {};

TEST_P(FallbackFor, GlobalMemoryServesTheHandleAndTheSuiteIsNeverCalled) {
  // Must come before the first service call, since the choice of path depends on the record as it
  // is then.
  GetParam().spoil(record, procs);
  EXPECT_FALSE(HostHandleServicesUsable(&record));
  HostHandle handle = NewHostHandle(&record, 40);
  ASSERT_NE(handle, nullptr);
  const MasterBlockState master = InspectMaster(handle);
  EXPECT_TRUE(master.valid);
  // A fallback handle is made of two blocks: this small master block, and the data block whose
  // address it holds.
  EXPECT_EQ(master.size, sizeof(void*)) << "the master block holds one address";
  EXPECT_EQ(master.lockCount, 0u);

  auto* data = static_cast<uint8_t*>(LockHostHandle(&record, handle, true));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data, DataAddress(handle));
  // The data block is fixed, so its address is also its global handle and can be passed to
  // GlobalSize directly.
  EXPECT_EQ(GlobalSize(data), 40u);
  // Locking a fallback handle locks the master just long enough to read the address. Its count is
  // therefore 0 even while the caller is using the data, and the unlock below has nothing to bring
  // down.
  EXPECT_EQ(InspectMaster(handle).lockCount, 0u) << "the master block is left locked";
  UnlockHostHandle(&record, handle);
  EXPECT_EQ(InspectMaster(handle).lockCount, 0u);
  DisposeHostHandle(&record, handle);
  EXPECT_FALSE(InspectMaster(handle).valid);
  EXPECT_EQ(HostCalls(), 0);
}

INSTANTIATE_TEST_SUITE_P(UnusableSuites, FallbackFor, testing::ValuesIn(kUnusableSuites),
                         [](const testing::TestParamInfo<UnusableSuite>& info) {
                           return std::string(info.param.name);
                         });

TEST(HandleFallback, NullRecordTakesTheFallback) {
  // With no record there is no suite to ask, and the remaining calls must get by without reading
  // through the null pointer.
  EXPECT_FALSE(HostHandleServicesUsable(nullptr));
  HostHandle handle = NewHostHandle(nullptr, 16);
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(LockHostHandle(nullptr, handle, false), nullptr);
  UnlockHostHandle(nullptr, handle);
  DisposeHostHandle(nullptr, handle);
  EXPECT_FALSE(InspectMaster(handle).valid);
}

TEST(HandleFallback, NewBlockReadsAsZerosEvenWhereAnotherWasWritten) {
  for (int round = 0; round < 4; ++round) {
    HostHandle handle = NewHostHandle(nullptr, 4096);
    ASSERT_NE(handle, nullptr);
    auto* data = static_cast<uint8_t*>(LockHostHandle(nullptr, handle, false));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 4096), std::vector<uint8_t>(4096, 0));
    // Leaves the block dirty before it is freed. If the allocator hands the same memory out again
    // in a later round, missing zero-initialisation would show up as 0xEE.
    std::memset(data, 0xEE, 4096);
    UnlockHostHandle(nullptr, handle);
    DisposeHostHandle(nullptr, handle);
  }
}

TEST(HandleFallback, DisposingALockedHandleFreesBothBlocks) {
  // The working buffer is locked once and disposed without an unlock.
  HostHandle handle = NewHostHandle(nullptr, 1 << 20);
  ASSERT_NE(handle, nullptr);
  void* data = LockHostHandle(nullptr, handle, true);
  ASSERT_NE(data, nullptr);
  // For a fixed block GlobalHandle returns the address itself. The check after disposal relies on
  // this, since the same query then has to find no block.
  EXPECT_EQ(GlobalHandle(data), data) << "the data block is a fixed block";
  DisposeHostHandle(nullptr, handle);
  EXPECT_FALSE(InspectMaster(handle).valid);
  // The address is only looked up here, never read through, because the memory behind it is gone.
  EXPECT_EQ(GlobalHandle(data), nullptr) << "the data block was not freed";
}

// The fallback knows its own blocks' sizes; a handle that is not one of them has none, and its
// bytes are never taken for a block.
TEST(HandleFallback, SizeIsTheDataBlocksOrZero) {
  HostHandle handle = NewHostHandle(nullptr, 40);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HostHandleSize(nullptr, handle), 40);
  DisposeHostHandle(nullptr, handle);
  // Two bytes cannot hold an address, so reading one from this block would run past its end. The
  // second block has the right size for a master but holds a null address.
  HGLOBAL tooSmall = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 2);
  HGLOBAL noData = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(void*));
  ASSERT_TRUE(tooSmall != nullptr && noData != nullptr);
  EXPECT_EQ(HostHandleSize(nullptr, reinterpret_cast<HostHandle>(tooSmall)), 0);
  EXPECT_EQ(HostHandleSize(nullptr, reinterpret_cast<HostHandle>(noData)), 0);
  EXPECT_EQ(HostHandleSize(nullptr, nullptr), 0);
  // These blocks came straight from GlobalAlloc and own no data block, so the test frees them
  // itself.
  GlobalFree(tooSmall);
  GlobalFree(noData);
}

TEST(HandleFallback, NegativeSizeGivesNoHandle) {
  // Read as unsigned, -1 would be a 4 GB block, which a 64-bit process may get.
  EXPECT_EQ(NewHostHandle(nullptr, -1), nullptr);
  EXPECT_EQ(NewHostHandle(nullptr, INT32_MIN), nullptr);
}

TEST(HandleFallback, HandleWithoutDataLocksToNull) {
  // Imitates a master block whose data address is null: the size is right and the content is zero.
  HGLOBAL master = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(void*));
  ASSERT_NE(master, nullptr);
  HostHandle handle = reinterpret_cast<HostHandle>(master);
  EXPECT_EQ(LockHostHandle(nullptr, handle, false), nullptr);
  EXPECT_EQ(InspectMaster(handle).lockCount, 0u);
  UnlockHostHandle(nullptr, handle);
  EXPECT_EQ(InspectMaster(handle).lockCount, 0u);
  // Disposal must still free the master when there is no data block to free.
  DisposeHostHandle(nullptr, handle);
  EXPECT_FALSE(InspectMaster(handle).valid);
}

TEST_F(HandleServices, NullHandlesAreAcceptedOnBothPaths) {
  // The first pass uses the record with its usable suite, the second a null record and so the
  // fallback. The cast gives both list elements the same type, which the loop needs to deduce one.
  for (FilterRecord* path : {&record, static_cast<FilterRecord*>(nullptr)}) {
    EXPECT_EQ(LockHostHandle(path, nullptr, true), nullptr);
    UnlockHostHandle(path, nullptr);
    DisposeHostHandle(path, nullptr);
  }
  EXPECT_EQ(HostCalls(), 0) << "a null handle is never passed to the host";
}

}  // namespace
