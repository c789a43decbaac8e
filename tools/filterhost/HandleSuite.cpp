/*
 * Implements the handle procedures given to the plug-in and moves parameter bytes in and out of
 * handles. A suite handle is a pointer to a HandleBlock, and the set of live blocks decides
 * whether a handle may be dereferenced. Handles outside that set are treated by the file transfer
 * functions as global memory: a master block holding the address of a data block. InitHandleSuite
 * chooses the allocator for the process and so has to run before the first handle is made.
 */
#include "HandleSuite.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "GuardPages.h"

namespace {

// A suite handle: the data pointer first, as plug-ins written for other hosts may assume.
struct HandleBlock {
  char* data;
  int32_t size;
  int32_t lockCount;
};

// Membership is tested by address alone, so a disposed or foreign handle is rejected without being
// read.
std::set<HandleBlock*> g_liveHandles;
int32_t g_badHandles = 0;
// --guard-pages: every block's data ends at an inaccessible page.
bool g_guarded = false;
// --unknown-handle-sizes: getSizeProc tells no size.
bool g_sizesUnknown = false;

// Zeroed data of size bytes (one more outside guard mode, so that an empty block has an address).
char* AllocateData(int32_t size) {
  if (g_guarded) return reinterpret_cast<char*>(GuardedAlloc(size_t(size), 4));
  return static_cast<char*>(std::calloc(size_t(size) + 1, 1));
}

void FreeData(char* data) {
  if (g_guarded) {
    GuardedFree(reinterpret_cast<uint8_t*>(data));
  } else {
    std::free(data);
  }
}

// Gate for the suite procedures: an unknown handle is counted, reported on stderr and turned into
// null. Callers test for a null handle first, so that one is not counted as bad.
HandleBlock* Block(Handle handle) {
  HandleBlock* block = reinterpret_cast<HandleBlock*>(handle);
  if (!g_liveHandles.count(block)) {
    ++g_badHandles;
    std::fprintf(stderr, "filterhost: handle call with unknown handle %p\n",
                 static_cast<void*>(handle));
    return nullptr;
  }
  return block;
}

Handle HOST_CALLBACK HostNewHandle(int32_t size) {
  if (size < 0) return nullptr;
  HandleBlock* block =
      new HandleBlock{AllocateData(size), size, 0};
  // A zero size still yields a non-null address in both allocation modes, so null here means that
  // memory ran out.
  if (!block->data) {
    delete block;
    return nullptr;
  }
  g_liveHandles.insert(block);
  return reinterpret_cast<Handle>(block);
}

void HOST_CALLBACK HostDisposeHandle(Handle handle) {
  if (!handle) return;
  HandleBlock* block = Block(handle);
  if (!block) return;
  g_liveHandles.erase(block);
  FreeData(block->data);
  delete block;
}

int32_t HOST_CALLBACK HostGetHandleSize(Handle handle) {
  HandleBlock* block = handle ? Block(handle) : nullptr;
  // Block runs even when sizes are withheld, so a bad handle is still counted.
  return block && !g_sizesUnknown ? block->size : 0;
}

OSErr HOST_CALLBACK HostSetHandleSize(Handle handle, int32_t newSize) {
  HandleBlock* block = handle ? Block(handle) : nullptr;
  if (!block) return nilHandleErr;
  if (newSize < 0) return paramErr;
  // The new data is allocated before the old is freed, so a failure leaves the handle as it was.
  // On success the handle value stays the same but the data moves, even when shrinking, and
  // pointers from an earlier lock become stale.
  char* data = AllocateData(newSize);
  if (!data) return memFullErr;
  // Growing from 4 to 10 bytes copies 4 and leaves the other 6 zero, as AllocateData returns
  // zeroed memory.
  std::memcpy(data, block->data, size_t(newSize < block->size ? newSize : block->size));
  FreeData(block->data);
  block->data = data;
  block->size = newSize;
  return noErr;
}

char* HOST_CALLBACK HostLockHandle(Handle handle, Boolean /*moveHigh*/) {
  HandleBlock* block = handle ? Block(handle) : nullptr;
  if (!block) return nullptr;
  ++block->lockCount;
  return block->data;
}

void HOST_CALLBACK HostUnlockHandle(Handle handle) {
  HandleBlock* block = handle ? Block(handle) : nullptr;
  // Surplus unlocks stop at zero, so they cannot hide a later lock from the lockedLeft count.
  if (block && block->lockCount > 0) --block->lockCount;
}

void HOST_CALLBACK HostRecoverSpace(int32_t /*size*/) {}

// A handle the host did not make through the suite: a Windows global memory handle.
void HOST_CALLBACK HostDisposeRegularHandle(Handle handle) {
  if (handle) GlobalFree(reinterpret_cast<HGLOBAL>(handle));
}

// Unlike Block, this probe counts and reports nothing, because a global memory handle is a
// legitimate answer here.
bool IsSuiteHandle(Handle handle) {
  return g_liveHandles.count(reinterpret_cast<HandleBlock*>(handle)) != 0;
}

}  // namespace

void InitHandleSuite(HandleProcs* procs, const HostOptions& options) {
  *procs = HandleProcs{
      options.handleProcsVersion, options.handleProcsCount, HostNewHandle,  HostDisposeHandle,
      HostGetHandleSize,          HostSetHandleSize,        HostLockHandle, HostUnlockHandle,
      HostRecoverSpace,           HostDisposeRegularHandle};
  // Withholding either procedure makes HandleSuiteUsable false, which sends NewParametersHandle to
  // the global memory form.
  if (options.noGetSizeProc) procs->getSizeProc = nullptr;
  if (options.noSetSizeProc) procs->setSizeProc = nullptr;
  // A plug-in that cannot learn a block's size may read past a short one: the guard page makes
  // that a fault instead of a read of filterhost's own heap.
  g_sizesUnknown = options.unknownHandleSizes;
  // FreeData picks its deallocator by this flag, so changing it while handles are live would
  // release them the wrong way.
  g_guarded = options.guardPages || options.unknownHandleSizes;
}

bool HandleSuiteUsable(const HandleProcs* procs) {
  return procs && procs->handleProcsVersion == 1 && procs->numHandleProcs >= 6 && procs->newProc &&
         procs->disposeProc && procs->getSizeProc && procs->setSizeProc && procs->lockProc &&
         procs->unlockProc;
}

Handle NewParametersHandle(const HandleProcs* procs, const std::vector<uint8_t>& bytes) {
  if (HandleSuiteUsable(procs)) {
    Handle handle = HostNewHandle(int32_t(bytes.size()));
    if (handle && !bytes.empty())
      std::memcpy(reinterpret_cast<HandleBlock*>(handle)->data, bytes.data(), bytes.size());
    return handle;
  }
  // Without GMEM_MOVEABLE the second block is fixed, so its address stays valid while stored in
  // the master.
  HGLOBAL master = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(void*));
  HGLOBAL data = GlobalAlloc(GMEM_ZEROINIT, bytes.empty() ? 1 : bytes.size());
  void** address = master ? static_cast<void**>(GlobalLock(master)) : nullptr;
  if (!address || !data) {
    if (data) GlobalFree(data);
    if (master) GlobalFree(master);
    return nullptr;
  }
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  *address = data;  // a fixed block's handle is its address
  GlobalUnlock(master);
  return reinterpret_cast<Handle>(master);
}

bool ReadHandleBytes(Handle handle, std::vector<uint8_t>* bytes, std::string* error) {
  if (IsSuiteHandle(handle)) {
    const HandleBlock* block = reinterpret_cast<const HandleBlock*>(handle);
    bytes->assign(block->data, block->data + block->size);
    return true;
  }
  HGLOBAL master = reinterpret_cast<HGLOBAL>(handle);
  // The size test keeps the read of one pointer inside the block; GlobalSize gives 0 on failure.
  void** address = GlobalSize(master) >= sizeof(void*) ? static_cast<void**>(GlobalLock(master)) : nullptr;
  if (!address) {
    *error = "the parameters handle is neither the host's nor a global memory handle";
    return false;
  }
  void* data = *address;
  GlobalUnlock(master);
  HGLOBAL dataBlock = data ? GlobalHandle(data) : nullptr;
  // A master holding a null pointer counts as empty parameters, not as an error.
  if (!data) {
    bytes->clear();
    return true;
  }
  if (!dataBlock) {
    *error = "the parameters handle's data is not a global memory block";
    return false;
  }
  // The length comes from the allocation, which Windows may make larger than requested.
  const SIZE_T size = GlobalSize(dataBlock);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bytes->assign(p, p + size);
  return true;
}

void DisposeAnyHandle(Handle handle) {
  if (!handle) return;
  if (IsSuiteHandle(handle)) {
    HostDisposeHandle(handle);
    return;
  }
  HGLOBAL master = reinterpret_cast<HGLOBAL>(handle);
  void** address = static_cast<void**>(GlobalLock(master));
  // The data block goes first, since its address is stored in the master.
  if (address && *address) GlobalFree(GlobalHandle(*address));
  GlobalFree(master);
}

HandleSuiteCounters HandleSuiteState() {
  HandleSuiteCounters counters{int32_t(g_liveHandles.size()), g_badHandles, 0};
  for (const HandleBlock* block : g_liveHandles)
    if (block->lockCount > 0) ++counters.lockedLeft;
  return counters;
}
