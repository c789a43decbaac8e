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

// The vector registers that the system saves on a context switch, as XGETBV shows them (bits of
// XCR0: 1 XMM, 2 YMM upper halves, 5 opmasks, 6 and 7 the ZMM registers' upper halves and
// ZMM16..31); only where CPUID shows that the system has enabled XGETBV (OSXSAVE).
unsigned SavedVectorState() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  const bool osxsave = (ecx & (1u << 27)) != 0;
  const bool avx = (ecx & (1u << 28)) != 0;
  if (!osxsave || !avx) return 0;
  unsigned xcr0Low, xcr0High;
  __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  return xcr0Low;
#else
  return 0;
#endif
}

// CPUID leaf 7's EBX: the extended features (bit 5 AVX2, 16 AVX-512 F, 30 BW, 31 VL).
unsigned ExtendedFeatures() {
#if defined(__i386__) || defined(__x86_64__)
  if (__get_cpuid_max(0, nullptr) < 7) return 0;
  unsigned eax, ebx, ecx, edx;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return ebx;
#else
  return 0;
#endif
}

// AVX2 needs the processor's support and the system's: XGETBV must show that it saves the
// vector registers' upper halves on a context switch.
bool ProcessorRunsAvx2() {
  if ((SavedVectorState() & 0x6u) != 0x6u) return false;
  return (ExtendedFeatures() & (1u << 5)) != 0;
}

// AVX-512 F, BW and VL, and AVX2 for the row conversions; the system must save the opmasks and
// the ZMM state as well.
bool ProcessorRunsAvx512() {
  if ((SavedVectorState() & 0xE6u) != 0xE6u) return false;
  const unsigned wanted = (1u << 5) | (1u << 16) | (1u << 30) | (1u << 31);
  return (ExtendedFeatures() & wanted) == wanted;
}

}  // namespace

#if !defined(HUSHGRAIN_AVX2_LOOPS)
// A build without the AVX2 unit (plain loops only, or not x86).
const EngineKernels* Avx2Kernels() { return nullptr; }
#endif
#if !defined(HUSHGRAIN_AVX512_LOOPS)
// A build without the AVX-512 unit (also where the compiler lacks its flags).
const EngineKernels* Avx512Kernels() { return nullptr; }
#endif

const EngineKernels& SelectKernels() {
  static const bool avx2 = ProcessorRunsAvx2();
  static const bool avx512 = ProcessorRunsAvx512();
  const EngineKernels* paths[] = {&kPlainKernels, Sse2Kernels(), avx2 ? Avx2Kernels() : nullptr,
                                  avx512 ? Avx512Kernels() : nullptr};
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
