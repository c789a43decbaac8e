// filterhost: a command-line host for 8bf filter modules of its own bitness.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "Commands.h"
#include "HostOptions.h"

namespace {

#if defined(__x86_64__)
// Reserves the free address space below 4 GB, so that the large blocks allocated from here on,
// the image buffers handed to the plug-in and the plug-in's own, lie above it: a pointer that
// passes through 32 bits anywhere then fails at once instead of working by luck.
void ReserveLowAddressSpace() {
  constexpr uintptr_t kLimit = uintptr_t(1) << 32, kGranularity = 0x10000;
  MEMORY_BASIC_INFORMATION region;
  uintptr_t at = kGranularity;
  while (at < kLimit && VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region) != 0) {
    const uintptr_t end = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    if (region.State == MEM_FREE) {
      const uintptr_t start = (at + kGranularity - 1) & ~(kGranularity - 1);
      const uintptr_t stop = end < kLimit ? end : kLimit;
      if (stop > start)
        VirtualAlloc(reinterpret_cast<void*>(start), stop - start, MEM_RESERVE, PAGE_NOACCESS);
    }
    at = end;
  }
}
#else
void ReserveLowAddressSpace() {}
#endif

}  // namespace

int main(int argc, char** argv) {
  ReserveLowAddressSpace();
  // Plain newlines, as scripts and tests reading the output expect.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  HostOptions options;
  std::string error;
  if (ParseHostOptions(argc, argv, &options, &error) != 0) {
    std::fprintf(stderr, "filterhost: %s\n%s", error.c_str(), kHostUsage);
    return 2;
  }
  const int status = RunCommand(options);
  std::fflush(stdout);
  return status;
}
