// Memory blocks that outlive a call: from the host's handle suite when it offers a usable one,
// otherwise from Windows global memory. Every operation accepts a null handle and does nothing.
#pragma once

#include <cstdint>

#include "hostapi/HostInterface.h"

using HostHandle = Handle;

bool HostHandleServicesUsable(const FilterRecord* record);
HostHandle NewHostHandle(const FilterRecord* record, int32_t size);
void DisposeHostHandle(const FilterRecord* record, HostHandle handle);
void* LockHostHandle(const FilterRecord* record, HostHandle handle, bool moveHigh);
void UnlockHostHandle(const FilterRecord* record, HostHandle handle);
// HostHandleSize's answer for a handle of the host's suite whose size the host does not tell:
// some hosts' getSizeProc answers 0 for every handle their newProc made. Such a handle may hold
// any number of bytes, so only its contents can say what it is.
constexpr int32_t kHostHandleSizeUnknown = -1;
// The size in bytes of the handle's data: the suite's getSizeProc, or kHostHandleSizeUnknown when
// that answers 0 or less; on the fallback, the data block's size as Windows knows it. 0 for a
// null handle and for a fallback handle whose size cannot be learnt (one that is not the
// fallback's).
int32_t HostHandleSize(const FilterRecord* record, HostHandle handle);

// A handle locked for the guard's life: unlocked at its end when the lock succeeded.
class HostHandleLock {
 public:
  HostHandleLock(const FilterRecord* record, HostHandle handle, bool moveHigh)
      : record_(record), handle_(handle), data_(LockHostHandle(record, handle, moveHigh)) {}
  ~HostHandleLock() {
    if (data_ != nullptr) UnlockHostHandle(record_, handle_);
  }
  HostHandleLock(const HostHandleLock&) = delete;
  HostHandleLock& operator=(const HostHandleLock&) = delete;

  // The handle's data; null when it could not be locked.
  void* data() const { return data_; }

 private:
  const FilterRecord* record_;
  HostHandle handle_;
  void* data_;
};
