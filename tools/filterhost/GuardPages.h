// Memory that ends where an inaccessible page begins, so that a read or write one byte past the
// end faults at once (filterhost's --guard-pages): the buffers handed to the plug-in are copied
// there after each request, and the handle suite allocates there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HostImage.h"
#include "hostapi/HostInterface.h"

// size bytes, zeroed, ending at the guard page (its start rounded down to `alignment`, a power of
// two, so that up to alignment - 1 bytes lie between the end and the guard). Null when the
// memory cannot be had. size 0 gives a pointer to the guard page itself.
uint8_t* GuardedAlloc(size_t size, size_t alignment);
void GuardedFree(uint8_t* data);

// The delivery just served, moved into guarded memory: inData and outData point there.
void PlaceGuardedBuffers(FilterRecord* record, AdvanceBuffers* buffers);
// What the plug-in wrote into the guarded outData, back into buffers->out before its write-back.
void SyncGuardedOutData(AdvanceBuffers* buffers);
// Frees what PlaceGuardedBuffers holds.
void ReleaseGuardedBuffers();
