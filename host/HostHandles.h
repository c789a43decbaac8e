// Memory blocks that outlive a call: from the host's handle suite when it offers a usable one,
// otherwise from Windows global memory. Every operation accepts a null handle and does nothing.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

using HostHandle = Handle;

bool HostHandleServicesUsable(const FilterRecord* record);
HostHandle NewHostHandle(const FilterRecord* record, int32_t size);
void DisposeHostHandle(const FilterRecord* record, HostHandle handle);
void* LockHostHandle(const FilterRecord* record, HostHandle handle, bool moveHigh);
void UnlockHostHandle(const FilterRecord* record, HostHandle handle);
