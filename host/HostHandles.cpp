#include "host/HostHandles.h"

#include <windows.h>

namespace {

// The fallback's master block: moveable and zeroed, holding the address of the data block.
constexpr UINT kMasterFlags = GMEM_MOVEABLE | GMEM_ZEROINIT;
// The data block: fixed and zeroed, so that locking it yields its address.
constexpr UINT kDataFlags = GMEM_FIXED | GMEM_ZEROINIT;

HGLOBAL MasterBlock(HostHandle handle) { return reinterpret_cast<HGLOBAL>(handle); }

}  // namespace

bool HostHandleServicesUsable(const FilterRecord* record) {
  if (record == nullptr) return false;
  const HandleProcs* procs = record->handleProcs;
  if (procs == nullptr) return false;
  if (procs->handleProcsVersion != 1 || procs->numHandleProcs < 6) return false;
  return procs->newProc != nullptr && procs->disposeProc != nullptr &&
         procs->getSizeProc != nullptr && procs->setSizeProc != nullptr &&
         procs->lockProc != nullptr && procs->unlockProc != nullptr;
}

HostHandle NewHostHandle(const FilterRecord* record, int32_t size) {
  if (HostHandleServicesUsable(record)) return record->handleProcs->newProc(size);

  // A negative size asks for no block at all (in 64 bits it would read as nearly 4 GB).
  if (size < 0) return nullptr;
  HGLOBAL master = GlobalAlloc(kMasterFlags, sizeof(void*));
  if (master == nullptr) return nullptr;
  void* data = GlobalAlloc(kDataFlags, SIZE_T(size));
  auto* slot = static_cast<void**>(data != nullptr ? GlobalLock(master) : nullptr);
  if (slot == nullptr) {
    if (data != nullptr) GlobalFree(data);
    GlobalFree(master);
    return nullptr;
  }
  *slot = data;
  GlobalUnlock(master);
  return reinterpret_cast<HostHandle>(master);
}

void DisposeHostHandle(const FilterRecord* record, HostHandle handle) {
  if (handle == nullptr) return;
  if (HostHandleServicesUsable(record)) {
    record->handleProcs->disposeProc(handle);
    return;
  }
  // The master block is freed while locked: freeing ends the lock.
  auto* slot = static_cast<void**>(GlobalLock(MasterBlock(handle)));
  if (slot != nullptr && *slot != nullptr) GlobalFree(*slot);
  GlobalFree(MasterBlock(handle));
}

void* LockHostHandle(const FilterRecord* record, HostHandle handle, bool moveHigh) {
  if (handle == nullptr) return nullptr;
  if (HostHandleServicesUsable(record)) {
    return record->handleProcs->lockProc(handle, moveHigh ? 1 : 0);
  }
  auto* slot = static_cast<void**>(GlobalLock(MasterBlock(handle)));
  if (slot == nullptr) return nullptr;
  void* data = *slot != nullptr ? GlobalLock(*slot) : nullptr;
  GlobalUnlock(MasterBlock(handle));
  return data;
}

void UnlockHostHandle(const FilterRecord* record, HostHandle handle) {
  if (handle == nullptr) return;
  if (HostHandleServicesUsable(record)) {
    record->handleProcs->unlockProc(handle);
    return;
  }
  auto* slot = static_cast<void**>(GlobalLock(MasterBlock(handle)));
  if (slot == nullptr) return;
  if (*slot != nullptr) GlobalUnlock(*slot);
  GlobalUnlock(MasterBlock(handle));
}

int32_t HostHandleSize(const FilterRecord* record, HostHandle handle) {
  if (handle == nullptr) return 0;
  if (HostHandleServicesUsable(record)) {
    const int32_t size = record->handleProcs->getSizeProc(handle);
    return size > 0 ? size : kHostHandleSizeUnknown;
  }
  // A master block too small to hold an address is not one of the fallback's.
  if (GlobalSize(MasterBlock(handle)) < sizeof(void*)) return 0;
  auto* slot = static_cast<void**>(GlobalLock(MasterBlock(handle)));
  if (slot == nullptr) return 0;
  void* data = *slot;
  GlobalUnlock(MasterBlock(handle));
  const HGLOBAL block = data != nullptr ? GlobalHandle(data) : nullptr;
  const SIZE_T size = block != nullptr ? GlobalSize(block) : 0;
  return size > SIZE_T(INT32_MAX) ? INT32_MAX : int32_t(size);
}
