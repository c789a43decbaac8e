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

// The 16-bit import 32 pixels at a time, by the rules of the 16-pixel loop of CoreShuffles.h: the
// samples of each colour gathered by word permutes from the 3 or 4 vectors that hold the pixels'
// samples. The rest of the row, at most 31 pixels, is left to the plain loop.
// floor((a + b) / 2) for unsigned 16-bit a and b.
inline __m512i HalfSum512(__m512i a, __m512i b) {
  return _mm512_sub_epi16(_mm512_avg_epu16(a, b),
                          _mm512_and_si512(_mm512_xor_si512(a, b), _mm512_set1_epi16(1)));
}

void ImportRow16Wide(const uint16_t* src, int32_t planes, int32_t count, int16_t* y, int16_t* dr,
                     int16_t* db) {
  int32_t x = 0;
  if (planes == 3 || planes == 4) {
    // Sample k of pixel j is word planes j + k of the group: in the first two vectors below
    // word 64, else in the third and fourth, at the same index modulo 64.
    const __m512i pixel =
        _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13,
                         12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m512i index[3];
    __mmask32 upper[3];
    for (int k = 0; k < 3; ++k) {
      const __m512i word =
          _mm512_add_epi16(_mm512_mullo_epi16(pixel, _mm512_set1_epi16(int16_t(planes))),
                           _mm512_set1_epi16(int16_t(k)));
      index[k] = _mm512_and_si512(word, _mm512_set1_epi16(63));
      upper[k] = _mm512_cmpge_epu16_mask(word, _mm512_set1_epi16(64));
    }
    const __m512i top = _mm512_set1_epi16(int16_t(-32768));  // 32768 as an unsigned word
    for (; x + 32 <= count; x += 32) {
      const uint16_t* p = src + x * planes;
      const __m512i v0 = _mm512_loadu_si512(p);
      const __m512i v1 = _mm512_loadu_si512(p + 32);
      const __m512i v2 = _mm512_loadu_si512(p + 64);
      const __m512i v3 = planes == 4 ? _mm512_loadu_si512(p + 96) : v2;
      __m512i sample[3];
      for (int k = 0; k < 3; ++k) {
        const __m512i low = _mm512_permutex2var_epi16(v0, index[k], v1);
        const __m512i high = _mm512_permutex2var_epi16(v2, index[k], v3);
        // Samples above 32768 are taken as 32768.
        sample[k] = _mm512_min_epu16(_mm512_mask_blend_epi16(upper[k], low, high), top);
      }
      const __m512i notGreen = _mm512_sub_epi16(top, sample[1]);
      _mm512_storeu_si512(
          y + x, _mm512_srli_epi16(HalfSum512(HalfSum512(sample[0], sample[2]), sample[1]), 5));
      _mm512_storeu_si512(dr + x, _mm512_srli_epi16(HalfSum512(sample[0], notGreen), 6));
      _mm512_storeu_si512(db + x, _mm512_srli_epi16(HalfSum512(sample[2], notGreen), 6));
    }
  }
  PlainImportRow16(src + x * planes, planes, count - x, y + x, dr + x, db + x);
}

const EngineKernels kAvx512Kernels = {
    "avx512",    ImportRow8, ImportRow16Wide,     ExportRow8,
    ExportRow16, BoxWindows, VectorVerticalMeans, VectorFilterPixels,
};

}  // namespace

const EngineKernels* Avx512Kernels() { return &kAvx512Kernels; }
