/*
 * Allocates blocks that end at, or just short of, an inaccessible page, and keeps guarded copies
 * of the input and output buffers of one delivery. PlaceGuardedBuffers copies both buffers and
 * redirects the record to the copies; SyncGuardedOutData carries the output back so that the usual
 * write-back finds it. The map ties each data pointer to its reservation, because VirtualFree with
 * MEM_RELEASE needs the base address.
 */
#include "GuardPages.h"

#include <windows.h>

#include <cstring>
#include <map>

namespace {

struct Region {
  void* base;
};

std::map<uint8_t*, Region> g_regions;

size_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

// The guarded copies of the latest delivery.
uint8_t* g_in = nullptr;
uint8_t* g_out = nullptr;
size_t g_outSize = 0;

}  // namespace

uint8_t* GuardedAlloc(size_t size, size_t alignment) {
  const size_t page = PageSize();
  const size_t dataPages = (size + alignment + page - 1) / page;
  const size_t total = (dataPages + 1) * page;
  auto* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, total, MEM_RESERVE | MEM_COMMIT,
                                                  PAGE_READWRITE));
  if (base == nullptr) return nullptr;
  DWORD old = 0;
  uint8_t* guard = base + dataPages * page;
  if (!VirtualProtect(guard, page, PAGE_NOACCESS, &old)) {
    VirtualFree(base, 0, MEM_RELEASE);
    return nullptr;
  }
  const uintptr_t end = reinterpret_cast<uintptr_t>(guard);
  // Rounding down can leave a gap: with size 10 and alignment 4 the data starts 12 bytes before
  // the guard, so 2 accessible bytes follow its end.
  uint8_t* data = reinterpret_cast<uint8_t*>((end - size) & ~uintptr_t(alignment - 1));
  g_regions[data] = Region{base};
  return data;
}

void GuardedFree(uint8_t* data) {
  auto it = g_regions.find(data);
  if (it == g_regions.end()) return;
  VirtualFree(it->second.base, 0, MEM_RELEASE);
  g_regions.erase(it);
}

void PlaceGuardedBuffers(FilterRecord* record, AdvanceBuffers* buffers) {
  ReleaseGuardedBuffers();
  if (record->inData != nullptr) {
    g_in = GuardedAlloc(buffers->in.size(), 1);
    if (g_in != nullptr) std::memcpy(g_in, buffers->in.data(), buffers->in.size());
    record->inData = g_in;
  }
  if (record->outData != nullptr) {
    g_outSize = buffers->out.size();
    g_out = GuardedAlloc(g_outSize, 1);
    if (g_out != nullptr) std::memcpy(g_out, buffers->out.data(), g_outSize);
    record->outData = g_out;
  }
}

void SyncGuardedOutData(AdvanceBuffers* buffers) {
  // The copy is skipped when buffers->out no longer has the size the guarded block was made for.
  if (g_out != nullptr && buffers->outPending && buffers->out.size() == g_outSize) {
    std::memcpy(buffers->out.data(), g_out, g_outSize);
  }
}

void ReleaseGuardedBuffers() {
  GuardedFree(g_in);
  GuardedFree(g_out);
  g_in = g_out = nullptr;
  g_outSize = 0;
}
