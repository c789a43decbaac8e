// The filter core's vector loops, written once over a small set of vector operations and
// compiled twice: for SSE2 (CoreSse2.cpp, 8 samples of 16 bits per vector) and for AVX2
// (CoreAvx2.cpp, 16). They compute exactly the integers of the plain loops in FilterCore.cpp,
// and leave the last columns of a row that fill no whole vector to them.
//
// Everything here has internal linkage and calls no inline function of another header: the AVX2
// unit must not lend an AVX2 copy of a shared function to code that runs on any processor.
#include <cstddef>

#include "engine/EngineInternal.h"

#if defined(__AVX2__)
#include <immintrin.h>
#else
#include <emmintrin.h>
#endif

namespace {

#if defined(__AVX2__)
using Vec = __m256i;
using VecDouble = __m256d;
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
// kShorts / 2 nonnegative 16-bit samples from memory as 32-bit lanes.
inline Vec LoadWiden(const int16_t* p) {
  return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline Vec MultiplyLow32(Vec a, Vec b) { return _mm256_mullo_epi32(a, b); }
inline Vec ShiftRight16(Vec v) { return _mm256_srai_epi32(v, 16); }
inline Vec Sub32(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
inline Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
inline Vec Xor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
inline Vec Greater32(Vec a, Vec b) { return _mm256_cmpgt_epi32(a, b); }
inline Vec Equal32(Vec a, Vec b) { return _mm256_cmpeq_epi32(a, b); }
inline Vec Abs32(Vec v) { return _mm256_abs_epi32(v); }
inline Vec Min32(Vec a, Vec b) { return _mm256_min_epi32(a, b); }
inline Vec Select(Vec mask, Vec yes, Vec no) { return _mm256_blendv_epi8(no, yes, mask); }
template <int N>
inline Vec ShiftRight32(Vec v) {
  return _mm256_srai_epi32(v, N);
}
template <int N>
inline Vec ShiftLeft32(Vec v) {
  return _mm256_slli_epi32(v, N);
}
using VecFloat = __m256;
inline VecFloat SplatFloat(float v) { return _mm256_set1_ps(v); }
// trunc((n + 0.5f) * reciprocal) in single precision for each 32-bit lane n.
inline Vec DivideInFloats(Vec n, VecFloat reciprocal) {
  return _mm256_cvttps_epi32(
      _mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(n), _mm256_set1_ps(0.5f)), reciprocal));
}

// (n + 0.5) * reciprocal in double precision, truncated, for each 32-bit lane n.
inline Vec DivideInDoubles(Vec n, VecDouble point5, VecDouble reciprocal) {
  const VecDouble low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(n));
  const VecDouble high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(n, 1));
  return _mm256_set_m128i(_mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_add_pd(high, point5), reciprocal)),
                          _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_add_pd(low, point5), reciprocal)));
}
inline VecDouble SplatDouble(double v) { return _mm256_set1_pd(v); }

#else
using Vec = __m128i;
using VecDouble = __m128d;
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
inline Vec LoadWiden(const int16_t* p) {
  return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_setzero_si128());
}
// The low 32 bits of each product, from the two 64-bit products of the even and odd lanes.
inline Vec MultiplyLow32(Vec a, Vec b) {
  const Vec even = _mm_mul_epu32(a, b);
  const Vec odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}
inline Vec ShiftRight16(Vec v) { return _mm_srai_epi32(v, 16); }
inline Vec Sub32(Vec a, Vec b) { return _mm_sub_epi32(a, b); }
inline Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
inline Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
inline Vec Xor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
inline Vec Greater32(Vec a, Vec b) { return _mm_cmpgt_epi32(a, b); }
inline Vec Equal32(Vec a, Vec b) { return _mm_cmpeq_epi32(a, b); }
inline Vec Abs32(Vec v) {
  const Vec sign = _mm_srai_epi32(v, 31);
  return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
}
inline Vec Select(Vec mask, Vec yes, Vec no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
inline Vec Min32(Vec a, Vec b) { return Select(_mm_cmpgt_epi32(a, b), b, a); }
template <int N>
inline Vec ShiftRight32(Vec v) {
  return _mm_srai_epi32(v, N);
}
template <int N>
inline Vec ShiftLeft32(Vec v) {
  return _mm_slli_epi32(v, N);
}
using VecFloat = __m128;
inline VecFloat SplatFloat(float v) { return _mm_set1_ps(v); }
inline Vec DivideInFloats(Vec n, VecFloat reciprocal) {
  return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(n), _mm_set1_ps(0.5f)), reciprocal));
}

inline Vec DivideInDoubles(Vec n, VecDouble point5, VecDouble reciprocal) {
  const VecDouble low = _mm_cvtepi32_pd(n);
  const VecDouble high = _mm_cvtepi32_pd(_mm_shuffle_epi32(n, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(low, point5), reciprocal)),
                            _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(high, point5), reciprocal)));
}
inline VecDouble SplatDouble(double v) { return _mm_set1_pd(v); }

#endif

constexpr int32_t kInts = kShorts / 2;  // 32-bit lanes of a vector

// The kernel of radius R for the multiply-add: each weight split into two 16-bit halves, so
// that one multiply-add of a pair sum placed in both halves of its lane gives the full product.
template <int R>
struct VectorKernel {
  Vec weight[R + 1];
  Vec half;
  VecDouble point5;
  VecDouble reciprocal;

  explicit VectorKernel(const SmoothingKernel& kernel) {
    for (int d = 1; d <= R; ++d) {
      const int32_t low = kernel.weight[d] / 2;
      const int32_t high = kernel.weight[d] - low;
      weight[d] = Splat32(int32_t((uint32_t(high) << 16) | uint32_t(low)));
    }
    half = Splat32(int32_t(kernel.half));
    point5 = SplatDouble(0.5);
    reciprocal = SplatDouble(kernel.reciprocal);
  }

  // The kernel mean of kShorts lanes: centre and the pairs at distance d = 1..R, whose 16-bit
  // samples load(-d) and load(d) give.
  template <typename LoadAt>
  Vec Mean(Vec centre, LoadAt load) const {
    // The centre in the high half of its 32-bit lane: centre x 65536.
    Vec lo = UnpackLo16(Zero(), centre);
    Vec hi = UnpackHi16(Zero(), centre);
    for (int d = 1; d <= R; ++d) {
      const Vec pair = Add16(load(-d), load(d));  // at most 2048
      lo = Add32(lo, MultiplyAdd16(UnpackLo16(pair, pair), weight[d]));
      hi = Add32(hi, MultiplyAdd16(UnpackHi16(pair, pair), weight[d]));
    }
    return PackPairs(DivideInDoubles(Add32(lo, half), point5, reciprocal),
                     DivideInDoubles(Add32(hi, half), point5, reciprocal));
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
// tables). A quotient q / n with 0 <= q < 2^18 and n <= 510 is trunc((q + 0.5f) * (1.0f / n)):
// the true value lies at least 0.5 / n from an integer, the single-precision result within
// 2^-23 x 512 of the true value.
struct Responses {
  Vec lumaLimit;      // nL
  VecFloat lumaReciprocal;
  Vec chromaLimit;    // nC
  VecFloat chromaReciprocal;
  VecFloat boxReciprocal;
  Vec level;          // b
  Vec brightFactors;  // (b, 256) as 16-bit pairs
  Vec darkFactors;    // (256 - b, 256)
  Vec one;            // (0, 1): a lane's high 16-bit half set to 1
  Vec c256, c512, c516, c1024;
  int32_t exceptionCount;
  Vec exceptions[4];

  explicit Responses(const FilterEngine& engine) {
    const int32_t b = engine.midToneLevel;
    lumaLimit = Splat32(engine.lumaLimit);
    lumaReciprocal = SplatFloat(engine.lumaLimit > 0 ? 1.0f / float(engine.lumaLimit) : 0.0f);
    chromaLimit = Splat32(engine.chromaLimit);
    chromaReciprocal =
        SplatFloat(engine.chromaLimit > 0 ? 1.0f / float(engine.chromaLimit) : 0.0f);
    boxReciprocal = SplatFloat(1.0f / 441.0f);
    level = Splat32(b);
    brightFactors = Splat32((256 << 16) | b);
    darkFactors = Splat32((256 << 16) | (256 - b));
    one = Splat32(1 << 16);
    c256 = Splat32(256);
    c512 = Splat32(512);
    c516 = Splat32(516);
    c1024 = Splat32(1024);
    exceptionCount = engine.chromaExceptionCount;
    for (int32_t i = 0; i < exceptionCount; ++i) exceptions[i] = Splat32(engine.chromaExceptions[i]);
  }

  // (e x LumaWeight[e] x ToneWeight[Y]) >> 16 for 32-bit lanes of e and Y.
  Vec LumaCorrection(Vec change, Vec luma) const {
    const Vec size = Abs32(change);
    const Vec weight = And(DivideInFloats(ShiftLeft32<8>(Sub32(lumaLimit, size)), lumaReciprocal),
                           Greater32(lumaLimit, size));
    // e and the weight fit 16 bits and the weight's high half is 0: one multiply-add.
    const Vec weighted = MultiplyAdd16(change, weight);
    // Each product plus 256 as one multiply-add of the pairs (x, 1) and (factor, 256). Lanes of
    // negative 516 - Y give garbage, but those are bright ones.
    const Vec bright =
        ShiftRight32<9>(MultiplyAdd16(Or(Sub32(c1024, luma), one), brightFactors));
    const Vec dark = Min32(
        Add32(level, ShiftRight32<9>(MultiplyAdd16(Or(Sub32(c516, luma), one), darkFactors))),
        c256);
    const Vec tone = Select(Greater32(c512, luma), dark, bright);
    return ShiftRight32<16>(MultiplyLow32(weighted, tone));
  }

  // ChromaShift[d] for 32-bit lanes of d = -512..512.
  Vec ColourShift(Vec deviation) const {
    const Vec size = Abs32(deviation);
    // j (nC - j): j fits 16 bits with a high half of 0, nC - j fits 16 bits.
    const Vec product = MultiplyAdd16(size, Sub32(chromaLimit, size));
    Vec shift = And(DivideInFloats(product, chromaReciprocal), Greater32(chromaLimit, size));
    for (int32_t i = 0; i < exceptionCount; ++i) shift = Add32(shift, Equal32(size, exceptions[i]));
    const Vec sign = ShiftRight32<31>(deviation);
    return Sub32(Xor(shift, sign), sign);
  }
};

template <int R>
void FilterPixels(const FilterEngine& engine, const FilterRowInput& in, int32_t count,
                  int16_t* y, int16_t* dr, int16_t* db) {
  const VectorKernel<R> vk(engine.kernel);
  const Responses responses(engine);
  // Dr' = Dr + ChromaShift[box mean - Dr] for the lanes of one colour difference; the box mean
  // is the window sum (at most 225792) over 441.
  auto pull = [&](const int16_t* source, const int32_t* windows, int16_t* out) {
    const Vec value = Load(source);
    const Vec mean = Narrow(DivideInFloats(Load(windows), responses.boxReciprocal),
                            DivideInFloats(Load(windows + kInts), responses.boxReciprocal));
    const Vec deviation = Sub16(mean, value);
    const Vec shift = Narrow(responses.ColourShift(WidenLow(deviation)),
                             responses.ColourShift(WidenHigh(deviation)));
    Store(out, Add16(value, shift));
  };
  int32_t x = 0;
  for (; x + kShorts <= count; x += kShorts) {
    const int16_t* centre = in.luma + x + 10;
    const Vec smoothed = vk.Mean(Load(centre), [&](int d) { return Load(centre + d); });
    const Vec luma = Load(in.y + x + 10);
    const Vec change = Sub16(smoothed, luma);
    const Vec correction =
        Narrow(responses.LumaCorrection(WidenLow(change), WidenLow(luma)),
               responses.LumaCorrection(WidenHigh(change), WidenHigh(luma)));
    Store(y + x, Add16(luma, correction));
    pull(in.dr + x + 10, in.windowDr + x, dr + x);
    pull(in.db + x + 10, in.windowDb + x, db + x);
  }
  PlainFilterPixels(engine, in, x, count, y, dr, db);
}

void BoxWindows(int16_t* sums, const int16_t* enter, const int16_t* leave, int32_t count,
                int16_t* scratch, int32_t* windows) {
  // Sums of three column sums (at most 3 x 21 x 512, inside 16 bits), then of seven of those.
  const int32_t triples = count + 19;
  int32_t c = 0;
  for (; c + kShorts <= triples; c += kShorts) {
    Store(scratch + c, Add16(Add16(Load(sums + c), Load(sums + c + 1)), Load(sums + c + 2)));
  }
  for (; c < triples; ++c) scratch[c] = int16_t(sums[c] + sums[c + 1] + sums[c + 2]);
  int32_t x = 0;
  for (; x + kInts <= count; x += kInts) {
    Vec window = LoadWiden(scratch + x);
    for (int k = 3; k <= 18; k += 3) window = Add32(window, LoadWiden(scratch + x + k));
    Store(windows + x, window);
  }
  for (; x < count; ++x) {
    int32_t window = 0;
    for (int k = 0; k <= 18; k += 3) window += scratch[x + k];
    windows[x] = window;
  }
  const int32_t columns = count + 21;
  for (c = 0; c + kShorts <= columns; c += kShorts) {
    Store(sums + c, Add16(Load(sums + c), Sub16(Load(enter + c), Load(leave + c))));
  }
  for (; c < columns; ++c) sums[c] = int16_t(sums[c] + enter[c] - leave[c]);
}

using VerticalLoop = void (*)(const SmoothingKernel&, const int16_t* const*, int32_t, int32_t,
                              int16_t*);
using PixelLoop = void (*)(const FilterEngine&, const FilterRowInput&, int32_t, int16_t*,
                           int16_t*, int16_t*);

constexpr VerticalLoop kVerticalLoops[10] = {
    VerticalMeans<1>, VerticalMeans<2>, VerticalMeans<3>, VerticalMeans<4>, VerticalMeans<5>,
    VerticalMeans<6>, VerticalMeans<7>, VerticalMeans<8>, VerticalMeans<9>, VerticalMeans<10>,
};

constexpr PixelLoop kPixelLoops[10] = {
    FilterPixels<1>, FilterPixels<2>, FilterPixels<3>, FilterPixels<4>, FilterPixels<5>,
    FilterPixels<6>, FilterPixels<7>, FilterPixels<8>, FilterPixels<9>, FilterPixels<10>,
};

void VectorVerticalMeans(const SmoothingKernel& kernel, const int16_t* const* rows,
                         int32_t first, int32_t last, int16_t* line) {
  kVerticalLoops[kernel.radius - 1](kernel, rows, first, last, line);
}

void VectorFilterPixels(const FilterEngine& engine, const FilterRowInput& in, int32_t count,
                        int16_t* y, int16_t* dr, int16_t* db) {
  kPixelLoops[engine.kernel.radius - 1](engine, in, count, y, dr, db);
}

}  // namespace
