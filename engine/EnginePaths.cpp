// The choice of row loops: the widest instruction set that both the processor and the system
// support, unless the environment variable HUSHGRAIN_SIMD names a narrower one (tests and
// benchmarks run every path in turn this way).
#include <cstdlib>
#include <cstring>

#include "engine/EngineInternal.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// AVX2 needs the processor's support and the system's: XGETBV must show that it saves the
// vector registers' upper halves on a context switch.
bool ProcessorRunsAvx2() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool osxsave = (ecx & (1u << 27)) != 0;
  const bool avx = (ecx & (1u << 28)) != 0;
  if (!osxsave || !avx) return false;
  unsigned xcr0Low, xcr0High;
  __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  if ((xcr0Low & 6u) != 6u) return false;  // XMM and YMM state
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & (1u << 5)) != 0;
#else
  return false;
#endif
}

}  // namespace

#if !defined(HUSHGRAIN_AVX2_LOOPS)
// A build without the AVX2 unit (plain loops only, or not x86).
const EngineKernels* Avx2Kernels() { return nullptr; }
#endif

const EngineKernels& SelectKernels() {
  static const bool avx2 = ProcessorRunsAvx2();
  const EngineKernels* paths[] = {&kPlainKernels, Sse2Kernels(), avx2 ? Avx2Kernels() : nullptr};
  const EngineKernels* chosen = &kPlainKernels;
  for (const EngineKernels* path : paths) {
    if (path != nullptr) chosen = path;
  }
  if (const char* wanted = std::getenv("HUSHGRAIN_SIMD")) {
    for (const EngineKernels* path : paths) {
      if (path != nullptr && std::strcmp(path->name, wanted) == 0) chosen = path;
    }
  }
  return *chosen;
}
