/*
 * Sums the busy blocks heap by heap, then the committed private regions of the whole address
 * space; the totals overlap, since heaps lie in private memory too.
 */
#include "MemoryUse.h"

#include <windows.h>

MemoryUse MeasureMemory() {
  MemoryUse use;
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  for (DWORD i = 0; i < count && i < 256; ++i) {
    // Keeps other threads from changing the heap during the walk.
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) use.heapBytes += int64_t(entry.cbData);
    }
    HeapUnlock(heaps[i]);
  }
  MEMORY_BASIC_INFORMATION region;
  for (const uint8_t* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
       at = static_cast<const uint8_t*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
      use.privateBytes += int64_t(region.RegionSize);
    if (region.RegionSize == 0) break;
  }
  return use;
}
