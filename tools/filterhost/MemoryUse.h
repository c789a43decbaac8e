// The process's memory as a leak makes it grow, for --repeat-runs: the bytes of all blocks in use
// on all of its heaps (global memory, the C runtime's and the system's), and the committed private
// memory beside them.
#pragma once

#include <cstdint>

struct MemoryUse {
  int64_t heapBytes = 0;
  int64_t privateBytes = 0;
};

MemoryUse MeasureMemory();
