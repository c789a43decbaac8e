// The filter core's vector loops, written once over a small set of vector operations and
// compiled three times: for SSE2 (CoreSse2.cpp, 8 samples of 16 bits per vector), for AVX2
// (CoreAvx2.cpp, 16) and for AVX-512 BW (CoreAvx512.cpp, 32). They compute exactly the integers
// of the plain loops in FilterCore.cpp, and leave the last columns of a row that fill no whole
// vector to them.
//
// Everything here has internal linkage and calls no inline function of another header: the AVX2
// and AVX-512 units must not lend a copy of a shared function, compiled for their instructions,
// to code that runs on any processor.
#include <cstddef>

#include "engine/EngineInternal.h"

#if defined(__AVX2__)
#include <immintrin.h>
#else
#include <emmintrin.h>
#endif

namespace {

#if defined(__AVX512BW__)
using Vec = __m512i;
constexpr int32_t kShorts = 32;  // 16-bit lanes of a vector

inline Vec Load(const void* p) { return _mm512_loadu_si512(p); }
inline void Store(void* p, Vec v) { _mm512_storeu_si512(p, v); }
inline Vec Zero() { return _mm512_setzero_si512(); }
inline Vec Splat32(int32_t v) { return _mm512_set1_epi32(v); }
inline Vec Add16(Vec a, Vec b) { return _mm512_add_epi16(a, b); }
inline Vec Sub16(Vec a, Vec b) { return _mm512_sub_epi16(a, b); }
inline Vec Add32(Vec a, Vec b) { return _mm512_add_epi32(a, b); }
inline Vec UnpackLo16(Vec a, Vec b) { return _mm512_unpacklo_epi16(a, b); }
inline Vec UnpackHi16(Vec a, Vec b) { return _mm512_unpackhi_epi16(a, b); }
inline Vec MultiplyAdd16(Vec a, Vec b) { return _mm512_madd_epi16(a, b); }
inline Vec PackPairs(Vec lo, Vec hi) { return _mm512_packs_epi32(lo, hi); }
// The pack works in 128-bit lanes: the quadwords of a come out at 0, 2, 4, 6, those of b at
// 1, 3, 5, 7.
inline Vec Narrow(Vec a, Vec b) {
  return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7),
                                  _mm512_packs_epi32(a, b));
}
inline Vec WidenLow(Vec v) { return _mm512_cvtepi16_epi32(_mm512_castsi512_si256(v)); }
inline Vec WidenHigh(Vec v) { return _mm512_cvtepi16_epi32(_mm512_extracti64x4_epi64(v, 1)); }
inline Vec LoadWiden(const uint16_t* p) {
  return _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}
inline Vec And(Vec a, Vec b) { return _mm512_and_si512(a, b); }
inline Vec Xor(Vec a, Vec b) { return _mm512_xor_si512(a, b); }
// Comparisons give lanes of all ones or zeros, as in the narrower loops.
inline Vec Select(Vec mask, Vec yes, Vec no) {
  return _mm512_mask_blend_epi16(_mm512_movepi16_mask(mask), no, yes);
}
template <int N>
inline Vec ShiftLeft32(Vec v) {
  return _mm512_slli_epi32(v, N);
}
inline Vec Splat16(int16_t v) { return _mm512_set1_epi16(v); }
inline Vec Abs16(Vec v) { return _mm512_abs_epi16(v); }
inline Vec Greater16(Vec a, Vec b) { return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(a, b)); }
inline Vec Equal16(Vec a, Vec b) { return _mm512_movm_epi16(_mm512_cmpeq_epi16_mask(a, b)); }
inline Vec Min16(Vec a, Vec b) { return _mm512_min_epi16(a, b); }
inline Vec MultiplyLow16(Vec a, Vec b) { return _mm512_mullo_epi16(a, b); }
inline Vec MultiplyHigh16(Vec a, Vec b) { return _mm512_mulhi_epi16(a, b); }
inline Vec MultiplyHighUnsigned16(Vec a, Vec b) { return _mm512_mulhi_epu16(a, b); }
inline Vec ShiftRightUnsigned16(Vec v, __m128i count) { return _mm512_srl_epi16(v, count); }
template <int N>
inline Vec ShiftRight16(Vec v) {
  return _mm512_srai_epi16(v, N);
}
template <int N>
inline Vec ShiftRightUnsigned16(Vec v) {
  return _mm512_srli_epi16(v, N);
}
template <int N>
inline Vec ShiftLeft16(Vec v) {
  return _mm512_slli_epi16(v, N);
}
using VecFloat = __m512;
inline VecFloat SplatFloat(float v) { return _mm512_set1_ps(v); }
inline Vec DivideInFloats(Vec n, VecFloat reciprocal) {
  return _mm512_cvttps_epi32(
      _mm512_mul_ps(_mm512_add_ps(_mm512_cvtepi32_ps(n), _mm512_set1_ps(0.5f)), reciprocal));
}
inline Vec MultiplyShift32(Vec n, Vec multiplier, __m128i shift, __m128i shiftLess32) {
  const Vec even = _mm512_srl_epi64(_mm512_mul_epu32(n, multiplier), shift);
  const Vec odd =
      _mm512_srl_epi64(_mm512_mul_epu32(_mm512_srli_epi64(n, 32), multiplier), shiftLess32);
  return _mm512_mask_blend_epi32(0xAAAA, even, odd);
}

#elif defined(__AVX2__)
using Vec = __m256i;
constexpr int32_t kShorts = 16;  // 16-bit lanes of a vector

inline Vec Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline void Store(void* p, Vec v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
inline Vec Zero() { return _mm256_setzero_si256(); }
inline Vec Splat32(int32_t v) { return _mm256_set1_epi32(v); }
inline Vec Add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
inline Vec Sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
inline Vec Add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
inline Vec UnpackLo16(Vec a, Vec b) { return _mm256_unpacklo_epi16(a, b); }
inline Vec UnpackHi16(Vec a, Vec b) { return _mm256_unpackhi_epi16(a, b); }
inline Vec MultiplyAdd16(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
// Undoes UnpackLo16 / UnpackHi16: the 32-bit results of both, in the order of the 16-bit lanes.
inline Vec PackPairs(Vec lo, Vec hi) { return _mm256_packs_epi32(lo, hi); }
// 32-bit lanes of two vectors in order into 16-bit lanes in order.
inline Vec Narrow(Vec a, Vec b) {
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
}
// The first and second half of the 16-bit lanes, sign-extended to 32 bits, in order.
inline Vec WidenLow(Vec v) { return _mm256_cvtepi16_epi32(_mm256_castsi256_si128(v)); }
inline Vec WidenHigh(Vec v) { return _mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1)); }
// kShorts / 2 unsigned 16-bit samples from memory as 32-bit lanes.
inline Vec LoadWiden(const uint16_t* p) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
inline Vec Xor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
inline Vec Select(Vec mask, Vec yes, Vec no) { return _mm256_blendv_epi8(no, yes, mask); }
template <int N>
inline Vec ShiftLeft32(Vec v) {
  return _mm256_slli_epi32(v, N);
}
inline Vec Splat16(int16_t v) { return _mm256_set1_epi16(v); }
inline Vec Abs16(Vec v) { return _mm256_abs_epi16(v); }
inline Vec Greater16(Vec a, Vec b) { return _mm256_cmpgt_epi16(a, b); }
inline Vec Equal16(Vec a, Vec b) { return _mm256_cmpeq_epi16(a, b); }
inline Vec Min16(Vec a, Vec b) { return _mm256_min_epi16(a, b); }
inline Vec MultiplyLow16(Vec a, Vec b) { return _mm256_mullo_epi16(a, b); }
inline Vec MultiplyHigh16(Vec a, Vec b) { return _mm256_mulhi_epi16(a, b); }
inline Vec MultiplyHighUnsigned16(Vec a, Vec b) { return _mm256_mulhi_epu16(a, b); }
inline Vec ShiftRightUnsigned16(Vec v, __m128i count) { return _mm256_srl_epi16(v, count); }
template <int N>
inline Vec ShiftRight16(Vec v) {
  return _mm256_srai_epi16(v, N);
}
template <int N>
inline Vec ShiftRightUnsigned16(Vec v) {
  return _mm256_srli_epi16(v, N);
}
template <int N>
inline Vec ShiftLeft16(Vec v) {
  return _mm256_slli_epi16(v, N);
}
using VecFloat = __m256;
inline VecFloat SplatFloat(float v) { return _mm256_set1_ps(v); }
// trunc((n + 0.5f) * reciprocal) in single precision for each 32-bit lane n.
inline Vec DivideInFloats(Vec n, VecFloat reciprocal) {
  return _mm256_cvttps_epi32(
      _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(n), _mm256_set1_ps(0.5f)), reciprocal));
}

// (n x multiplier) >> shift for each 32-bit lane n, the quotient below 2^32: the 64-bit products
// of the even and the odd lanes, shifted by shift and by shift - 32 to the halves they fill.
inline Vec MultiplyShift32(Vec n, Vec multiplier, __m128i shift, __m128i shiftLess32) {
  const Vec even = _mm256_srl_epi64(_mm256_mul_epu32(n, multiplier), shift);
  const Vec odd =
      _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), multiplier), shiftLess32);
  return _mm256_blend_epi32(even, odd, 0xAA);
}

#else
using Vec = __m128i;
constexpr int32_t kShorts = 8;

inline Vec Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, Vec v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline Vec Zero() { return _mm_setzero_si128(); }
inline Vec Splat32(int32_t v) { return _mm_set1_epi32(v); }
inline Vec Add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
inline Vec Sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
inline Vec Add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
inline Vec UnpackLo16(Vec a, Vec b) { return _mm_unpacklo_epi16(a, b); }
inline Vec UnpackHi16(Vec a, Vec b) { return _mm_unpackhi_epi16(a, b); }
inline Vec MultiplyAdd16(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
inline Vec PackPairs(Vec lo, Vec hi) { return _mm_packs_epi32(lo, hi); }
inline Vec Narrow(Vec a, Vec b) { return _mm_packs_epi32(a, b); }
inline Vec WidenLow(Vec v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
inline Vec WidenHigh(Vec v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); }
inline Vec LoadWiden(const uint16_t* p) {
  return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_setzero_si128());
}
inline Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
inline Vec Xor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
inline Vec Select(Vec mask, Vec yes, Vec no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
template <int N>
inline Vec ShiftLeft32(Vec v) {
  return _mm_slli_epi32(v, N);
}
inline Vec Splat16(int16_t v) { return _mm_set1_epi16(v); }
inline Vec Abs16(Vec v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
inline Vec Greater16(Vec a, Vec b) { return _mm_cmpgt_epi16(a, b); }
inline Vec Equal16(Vec a, Vec b) { return _mm_cmpeq_epi16(a, b); }
inline Vec Min16(Vec a, Vec b) { return _mm_min_epi16(a, b); }
inline Vec MultiplyLow16(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
inline Vec MultiplyHigh16(Vec a, Vec b) { return _mm_mulhi_epi16(a, b); }
inline Vec MultiplyHighUnsigned16(Vec a, Vec b) { return _mm_mulhi_epu16(a, b); }
inline Vec ShiftRightUnsigned16(Vec v, __m128i count) { return _mm_srl_epi16(v, count); }
template <int N>
inline Vec ShiftRight16(Vec v) {
  return _mm_srai_epi16(v, N);
}
template <int N>
inline Vec ShiftRightUnsigned16(Vec v) {
  return _mm_srli_epi16(v, N);
}
template <int N>
inline Vec ShiftLeft16(Vec v) {
  return _mm_slli_epi16(v, N);
}
using VecFloat = __m128;
inline VecFloat SplatFloat(float v) { return _mm_set1_ps(v); }
inline Vec DivideInFloats(Vec n, VecFloat reciprocal) {
  return _mm_cvttps_epi32(
      _mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(n), _mm_set1_ps(0.5f)), reciprocal));
}

inline Vec MultiplyShift32(Vec n, Vec multiplier, __m128i shift, __m128i shiftLess32) {
  const Vec even = _mm_srl_epi64(_mm_mul_epu32(n, multiplier), shift);
  const Vec odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(n, 32), multiplier), shiftLess32);
  return _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
}

#endif

constexpr int32_t kInts = kShorts / 2;  // 32-bit lanes of a vector

// The kernel of radius R for the multiply-add. Each weight w is 2h + l with h below 2^15 and
// l = 0 or 1: one multiply-add of two pair sums (at most 2048) side by side gives
// h_d p_d + h_d+1 p_d+1, and the pairs with an odd weight are added once more.
template <int R>
struct VectorKernel {
  Vec halves[R + 2];  // halves[d] = (h_d+1 << 16) | h_d for odd d
  bool odd[R + 2];
  Vec half;
  Vec multiplier;
  __m128i shift, shiftLess32;

  explicit VectorKernel(const SmoothingKernel& kernel) {
    for (int d = 1; d <= R + 1; ++d) odd[d] = d <= R && (kernel.weight[d] & 1) != 0;
    for (int d = 1; d <= R; d += 2) {
      const uint32_t low = uint32_t(kernel.weight[d] >> 1);
      const uint32_t high = d < R ? uint32_t(kernel.weight[d + 1] >> 1) : 0u;
      halves[d] = Splat32(int32_t((high << 16) | low));
    }
    half = Splat32(int32_t(kernel.half));
    multiplier = Splat32(int32_t(kernel.multiplier));
    shift = _mm_cvtsi32_si128(int32_t(kernel.shift));
    shiftLess32 = _mm_cvtsi32_si128(int32_t(kernel.shift) - 32);
  }

  // The kernel mean of kShorts lanes: centre and the pairs at distance d = 1..R, whose 16-bit
  // samples load(-d) and load(d) give.
  template <typename LoadAt>
  Vec Mean(Vec centre, LoadAt load) const {
    Vec oddPairs = Zero();  // at most 10 x 2048
    Vec lo = Zero();
    Vec hi = Zero();
    for (int d = 1; d <= R; d += 2) {
      const Vec first = Add16(load(-d), load(d));
      Vec second = Zero();
      if (d < R) second = Add16(load(-d - 1), load(d + 1));
      if (odd[d]) oddPairs = Add16(oddPairs, first);
      if (odd[d + 1]) oddPairs = Add16(oddPairs, second);
      lo = Add32(lo, MultiplyAdd16(UnpackLo16(first, second), halves[d]));
      hi = Add32(hi, MultiplyAdd16(UnpackHi16(first, second), halves[d]));
    }
    // Twice the halves' products, plus the odd pairs and the centre x 65536 side by side.
    lo = Add32(ShiftLeft32<1>(lo), Add32(UnpackLo16(oddPairs, centre), half));
    hi = Add32(ShiftLeft32<1>(hi), Add32(UnpackHi16(oddPairs, centre), half));
    return PackPairs(MultiplyShift32(lo, multiplier, shift, shiftLess32),
                     MultiplyShift32(hi, multiplier, shift, shiftLess32));
  }
};

template <int R>
void VerticalMeans(const SmoothingKernel& kernel, const int16_t* const* rows, int32_t first,
                   int32_t last, int16_t* line) {
  const VectorKernel<R> vk(kernel);
  int32_t c = first;
  for (; c + kShorts <= last; c += kShorts) {
    const Vec mean = vk.Mean(Load(rows[R] + c), [&](int d) { return Load(rows[R + d] + c); });
    Store(line + c, mean);
  }
  PlainVerticalMeans(kernel, rows, c, last, line);
}

// The response tables in closed form, exact for every setting (tests compare them with the
// tables), in 16-bit lanes where the values allow.
struct Responses {
  Vec lumaLimit;  // nL, in 16-bit lanes
  VecFloat lumaReciprocal;
  VecFloat boxReciprocal;
  Vec level;         // b
  Vec brightFactor;  // b x 128
  Vec darkFactor;    // (256 - b) x 128
  Vec chromaLimit;   // nC
  Vec chromaMultiplier;
  __m128i chromaShiftBits;
  int32_t exceptionCount;
  Vec exceptions[4];
  Vec c32, c256, c512, c516, c1024;

  explicit Responses(const FilterEngine& engine) {
    const int32_t b = engine.midToneLevel;
    lumaLimit = Splat16(int16_t(engine.lumaLimit));
    lumaReciprocal = SplatFloat(engine.lumaLimit > 0 ? 1.0f / float(engine.lumaLimit) : 0.0f);
    boxReciprocal = SplatFloat(1.0f / 441.0f);
    level = Splat16(int16_t(b));
    brightFactor = Splat16(int16_t(uint16_t(b * 128)));  // up to 32768, unsigned
    darkFactor = Splat16(int16_t(uint16_t((256 - b) * 128)));
    chromaLimit = Splat16(int16_t(engine.chromaLimit));
    chromaMultiplier = Splat16(int16_t(uint16_t(engine.chromaMultiplier)));
    chromaShiftBits = _mm_cvtsi32_si128(engine.chromaShiftBits);
    exceptionCount = engine.chromaExceptionCount;
    for (int32_t i = 0; i < exceptionCount; ++i) {
      exceptions[i] = Splat16(int16_t(engine.chromaExceptions[i]));
    }
    c32 = Splat16(32);
    c256 = Splat16(256);
    c512 = Splat16(512);
    c516 = Splat16(516);
    c1024 = Splat16(1024);
  }

  // trunc((n + 0.5f) * reciprocal) is n / d for 0 <= n < 2^18 and d <= 510: the true value lies
  // at least 0.5 / d from an integer, the single-precision result within 2^-23 x 512 of it.
  Vec Quotients(Vec lo, Vec hi, VecFloat reciprocal) const {
    return Narrow(DivideInFloats(lo, reciprocal), DivideInFloats(hi, reciprocal));
  }

  // (x b + 256) >> 9 for x in 0..516 (x 64 and b x 128 fit 16 unsigned bits): the high half of
  // the product x b 8192, then the rest of the shift with the rounding 256 >> 3.
  Vec ScaledProduct(Vec x, Vec factor) const {
    return ShiftRightUnsigned16<6>(Add16(MultiplyHighUnsigned16(ShiftLeft16<6>(x), factor), c32));
  }

  // (e x LumaWeight[e] x ToneWeight[Y]) >> 16 for 16-bit lanes of e and Y.
  Vec LumaCorrection(Vec change, Vec luma) const {
    const Vec size = Abs16(change);
    // LumaWeight: 256 (nL - |e|) / nL below nL.
    const Vec rest = Sub16(lumaLimit, size);
    const Vec weight = And(
        Quotients(ShiftLeft32<8>(WidenLow(rest)), ShiftLeft32<8>(WidenHigh(rest)), lumaReciprocal),
        Greater16(lumaLimit, size));
    // ToneWeight: ((1024 - Y) b + 256) >> 9 from luma 512 on; below it, b plus
    // ((516 - Y)(256 - b) + 256) >> 9, at most 256. (Lanes of the other side give garbage.)
    const Vec bright = ScaledProduct(Sub16(c1024, luma), brightFactor);
    const Vec dark = Min16(Add16(level, ScaledProduct(Sub16(c516, luma), darkFactor)), c256);
    const Vec tone = Select(Greater16(c512, luma), dark, bright);
    // The product of weight and tone, below 65536 but where e = 0 (weight 256 only at e = 0),
    // as an unsigned 16-bit word; the signed high half of e times it, corrected by e where the
    // word's top bit made it negative.
    const Vec factor = MultiplyLow16(weight, tone);
    return Add16(MultiplyHigh16(change, factor), And(change, ShiftRight16<15>(factor)));
  }

  // ChromaShift[d] for 16-bit lanes of d = -512..512.
  Vec ColourShift(Vec deviation) const {
    const Vec size = Abs16(deviation);
    // j (nC - j) / nC below nC (the product fits 16 bits there), one less at the exceptions.
    const Vec product = MultiplyLow16(size, Sub16(chromaLimit, size));
    Vec shift = And(
        ShiftRightUnsigned16(MultiplyHighUnsigned16(product, chromaMultiplier), chromaShiftBits),
        Greater16(chromaLimit, size));
    for (int32_t i = 0; i < exceptionCount; ++i) shift = Add16(shift, Equal16(size, exceptions[i]));
    // With the sign of d.
    const Vec sign = ShiftRight16<15>(deviation);
    return Sub16(Xor(shift, sign), sign);
  }
};

template <int R>
void FilterPixels(const FilterEngine& engine, const FilterRowInput& in, int32_t count, int16_t* y,
                  int16_t* dr, int16_t* db) {
  const VectorKernel<R> vk(engine.kernel);
  const Responses responses(engine);
  // Dr' = Dr + ChromaShift[box mean - Dr] for the lanes of one colour difference; the box mean
  // is the window sum (at most 225792) over 441.
  auto pull = [&](const int16_t* source, const int32_t* windows, int16_t* out) {
    const Vec value = Load(source);
    const Vec mean =
        responses.Quotients(Load(windows), Load(windows + kInts), responses.boxReciprocal);
    Store(out, Add16(value, responses.ColourShift(Sub16(mean, value))));
  };
  // The next rows' bytes below `ahead` are in the cache; each vector of output columns takes
  // them up to its own columns' last byte, a line of 64 bytes at a time (none without next rows).
  const char* nextInput = reinterpret_cast<const char*>(in.nextInput);
  const char* nextOutput = reinterpret_cast<const char*>(in.nextOutput);
  const ptrdiff_t aheadStep = nextInput != nullptr ? ptrdiff_t(in.pixelBytes) * kShorts : 0;
  ptrdiff_t ahead = 0, aheadEnd = 0;
  int32_t x = 0;
  for (; x + kShorts <= count; x += kShorts) {
    for (aheadEnd += aheadStep; ahead < aheadEnd; ahead += 64) {
      _mm_prefetch(nextInput + ahead, _MM_HINT_T0);
      _mm_prefetch(nextOutput + ahead, _MM_HINT_T0);
    }
    const int16_t* centre = in.luma + x + 10;
    const Vec smoothed = vk.Mean(Load(centre), [&](int d) { return Load(centre + d); });
    const Vec luma = Load(in.y + x + 10);
    const Vec change = Sub16(smoothed, luma);
    Store(y + x, Add16(luma, responses.LumaCorrection(change, luma)));
    pull(in.dr + x + 10, in.windowDr + x, dr + x);
    pull(in.db + x + 10, in.windowDb + x, db + x);
  }
  PlainFilterPixels(engine, in, x, count, y, dr, db);
}

void BoxWindows(int16_t* sums, const int16_t* enter, const int16_t* leave, int32_t count,
                int16_t* scratch, int32_t* windows) {
  // Sums of three column sums (at most 3 x 21 x 512 = 32256) and of six (at most 64512, unsigned)
  // in 16-bit lanes; a window is the sums of six at x, x + 6 and x + 12 and of three at x + 18.
  // The triples fill scratch[0, count + 19), the sixes scratch[count + 21, 2 count + 33).
  uint16_t* triples = reinterpret_cast<uint16_t*>(scratch);
  uint16_t* sixes = triples + count + 21;
  const int32_t tripleCount = count + 19;
  int32_t c = 0;
  for (; c + kShorts <= tripleCount; c += kShorts) {
    Store(triples + c, Add16(Add16(Load(sums + c), Load(sums + c + 1)), Load(sums + c + 2)));
  }
  for (; c < tripleCount; ++c) triples[c] = uint16_t(sums[c] + sums[c + 1] + sums[c + 2]);
  const int32_t sixCount = count + 13;
  for (c = 0; c + kShorts <= sixCount; c += kShorts) {
    Store(sixes + c, Add16(Load(triples + c), Load(triples + c + 3)));
  }
  for (; c < sixCount; ++c) sixes[c] = uint16_t(triples[c] + triples[c + 3]);
  int32_t x = 0;
  for (; x + kInts <= count; x += kInts) {
    const Vec twelve = Add32(LoadWiden(sixes + x), LoadWiden(sixes + x + 6));
    Store(windows + x,
          Add32(twelve, Add32(LoadWiden(sixes + x + 12), LoadWiden(triples + x + 18))));
  }
  for (; x < count; ++x) {
    windows[x] = int32_t(sixes[x]) + sixes[x + 6] + sixes[x + 12] + triples[x + 18];
  }
  const int32_t columns = count + 21;
  for (c = 0; c + kShorts <= columns; c += kShorts) {
    Store(sums + c, Add16(Load(sums + c), Sub16(Load(enter + c), Load(leave + c))));
  }
  for (; c < columns; ++c) sums[c] = int16_t(sums[c] + enter[c] - leave[c]);
}

using VerticalLoop = void (*)(const SmoothingKernel&, const int16_t* const*, int32_t, int32_t,
                              int16_t*);
using PixelLoop = void (*)(const FilterEngine&, const FilterRowInput&, int32_t, int16_t*, int16_t*,
                           int16_t*);

constexpr VerticalLoop kVerticalLoops[10] = {
    VerticalMeans<1>, VerticalMeans<2>, VerticalMeans<3>, VerticalMeans<4>, VerticalMeans<5>,
    VerticalMeans<6>, VerticalMeans<7>, VerticalMeans<8>, VerticalMeans<9>, VerticalMeans<10>,
};

constexpr PixelLoop kPixelLoops[10] = {
    FilterPixels<1>, FilterPixels<2>, FilterPixels<3>, FilterPixels<4>, FilterPixels<5>,
    FilterPixels<6>, FilterPixels<7>, FilterPixels<8>, FilterPixels<9>, FilterPixels<10>,
};

void VectorVerticalMeans(const SmoothingKernel& kernel, const int16_t* const* rows, int32_t first,
                         int32_t last, int16_t* line) {
  kVerticalLoops[kernel.radius - 1](kernel, rows, first, last, line);
}

void VectorFilterPixels(const FilterEngine& engine, const FilterRowInput& in, int32_t count,
                        int16_t* y, int16_t* dr, int16_t* db) {
  kPixelLoops[engine.kernel.radius - 1](engine, in, count, y, dr, db);
}

}  // namespace
