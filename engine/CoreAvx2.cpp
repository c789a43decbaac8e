// The filter core's vector loops for AVX2. This unit alone is compiled for AVX2; its loops run
// only after the processor check of EnginePaths.cpp.
#include "engine/EngineInternal.h"

#if defined(__AVX2__) && !defined(HUSHGRAIN_PLAIN_LOOPS)
#include "engine/CoreVector.h"

namespace {

const EngineKernels kAvx2Kernels = {
    "avx2",     PlainImportRow8,     PlainImportRow16,  PlainExportRow8, PlainExportRow16,
    BoxWindows, VectorVerticalMeans, VectorFilterPixels,
};

}  // namespace

const EngineKernels* Avx2Kernels() { return &kAvx2Kernels; }
#else
const EngineKernels* Avx2Kernels() { return nullptr; }
#endif
