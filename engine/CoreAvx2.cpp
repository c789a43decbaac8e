// The filter core's vector loops for AVX2, and the row conversions with byte shuffles
// (CoreShuffles.h). This unit alone is compiled for AVX2; its loops run only after the processor
// check of EnginePaths.cpp. It defines Avx2Kernels() and nothing else of external linkage: an
// AVX2 copy of a shared inline function, which the linker may keep for every unit, would run on
// any processor.
#include "engine/EngineInternal.h"

#if !defined(__AVX2__)
#error "CoreAvx2.cpp is compiled with -mavx2 or left out of the build (engine/CMakeLists.txt)"
#endif

#include "engine/CoreShuffles.h"
#include "engine/CoreVector.h"

namespace {

const EngineKernels kAvx2Kernels = {
    "avx2",      ImportRow8, ImportRow16,         ExportRow8,
    ExportRow16, BoxWindows, VectorVerticalMeans, VectorFilterPixels,
};

}  // namespace

const EngineKernels* Avx2Kernels() { return &kAvx2Kernels; }
