// The filter core's vector loops for AVX-512 (BW and VL): box windows, vertical means and the
// filtered pixels, 32 samples of 16 bits per vector; the row conversions of CoreShuffles.h in
// 256-bit vectors. This unit alone is compiled for AVX-512; its loops run only after the processor
// check of EnginePaths.cpp. It defines Avx512Kernels() and nothing else of external linkage, for
// the reason given in CoreAvx2.cpp.
#include "engine/EngineInternal.h"

#if !defined(__AVX512F__) || !defined(__AVX512BW__) || !defined(__AVX512VL__)
#error "CoreAvx512.cpp is compiled with -mavx512f -mavx512bw -mavx512vl or left out of the build"
#endif

// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused merge source, which its
// -Wmaybe-uninitialized takes for the read of an uninitialised value (GCC 13 no longer warns).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "engine/CoreShuffles.h"
#include "engine/CoreVector.h"

namespace {

const EngineKernels kAvx512Kernels = {
    "avx512",    ImportRow8, ImportRow16,         ExportRow8,
    ExportRow16, BoxWindows, VectorVerticalMeans, VectorFilterPixels,
};

}  // namespace

const EngineKernels* Avx512Kernels() { return &kAvx512Kernels; }
