// The filter core's vector loops for SSE2, the baseline of every x86 build.
#include "engine/EngineInternal.h"

#if defined(__SSE2__) && !defined(HUSHGRAIN_PLAIN_LOOPS)
#include "engine/CoreVector.h"

namespace {

const EngineKernels kSse2Kernels = {
    "sse2",     PlainImportRow8,     PlainImportRow16,  PlainExportRow8, PlainExportRow16,
    BoxWindows, VectorVerticalMeans, VectorFilterPixels,
};

}  // namespace

const EngineKernels* Sse2Kernels() { return &kSse2Kernels; }
#else
const EngineKernels* Sse2Kernels() { return nullptr; }
#endif
