// The band kernel on 8 lanes of AVX2 and FMA, what every processor the programs run on
// has.
#include <immintrin.h>

#include "pairmatcher/CDPBandKernel.h"

#if !defined(__AVX2__) || !defined(__FMA__)
#error "the 8-lane kernel is written for AVX2 and FMA"
#endif

namespace matcher {

namespace {

using namespace cdpband;

struct Lanes8 {
  static constexpr int kLanes = 8;
  using Float = __m256;
  using Int = __m256i;
  // A lane move across two vectors takes three instructions here: the earlier Y-moves are
  // read where they lie.
  static constexpr bool kLaneMovesCheap = false;
  using Mask = __m256;  // all ones in a lane that holds

  static Float load(const float* p) { return _mm256_loadu_ps(p); }
  // A value read once into a register: the compiler would otherwise read it again for
  // each instruction that uses it, and reads are what the accumulation waits on.
  static __attribute__((always_inline)) Float loadOnce(const float* p) {
    Float value = _mm256_loadu_ps(p);
    asm("" : "+x"(value));
    return value;
  }
  // A row's vectors start at 32-byte boundaries.
  static void storeGrid(float* p, Float v) { _mm256_store_ps(p, v); }
  static Float set1(float v) { return _mm256_set1_ps(v); }
  static Int set1i(int v) { return _mm256_set1_epi32(v); }
  static Float add(Float a, Float b) { return _mm256_add_ps(a, b); }
  static Float min(Float a, Float b) { return _mm256_min_ps(a, b); }
  static Mask less(Float a, Float b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  static Mask greater(Float a, Float b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static Mask maskAnd(Mask a, Mask b) { return _mm256_and_ps(a, b); }
  static Mask maskOr(Mask a, Mask b) { return _mm256_or_ps(a, b); }
  // Lanes of whenSet where mask is all ones, else of whenClear. Written out, because the
  // compiler turns the intrinsic into a sign test of the mask and spends one more
  // instruction on each of these blends, although every mask here is a comparison result.
  static __attribute__((always_inline)) Float select(Float whenClear, Float whenSet, Mask mask) {
    Float selected;
    asm("vblendvps %3, %2, %1, %0" : "=x"(selected) : "x"(whenClear), "xm"(whenSet), "x"(mask));
    return selected;
  }
  static __attribute__((always_inline)) Float selectLoad(Float whenClear, const float* p,
                                                         Mask mask) {
    return select(whenClear, load(p), mask);
  }
  static __attribute__((always_inline)) Float addWhere(Float whenClear, Mask mask, Float a,
                                                       Float b) {
    return select(whenClear, add(a, b), mask);
  }
  // Lane 0 takes lane 7 of before (both rotated alike, so the rotation of one vector
  // serves the next as well).
  static Float rotated(Float v) {
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6));
  }
  static Float shiftIn(Float v, Float before) {
    return _mm256_blend_ps(rotated(v), rotated(before), 1);
  }

  static Int loadCounters(const uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  static void storeCounters(uint8_t* p, Int counters) {
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(counters),
                                           _mm256_extracti128_si256(counters, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(words, words));
  }
  static Mask countersBelow(Int counters, Int limit) {
    return _mm256_castsi256_ps(_mm256_cmpgt_epi32(limit, counters));
  }
  // The counter plus one where the pass stays, else 0.
  static Int countOn(Int counters, Mask stays) {
    return _mm256_and_si256(_mm256_castps_si256(stays),
                            _mm256_add_epi32(counters, _mm256_set1_epi32(1)));
  }

  // Lanes whose band column u0 + lane lies in [first, last].
  static __attribute__((always_inline)) Mask columnMask(int u0, int first, int last) {
    const Int columns =
        _mm256_add_epi32(_mm256_set1_epi32(u0), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_castsi256_ps(
        _mm256_and_si256(_mm256_cmpgt_epi32(columns, _mm256_set1_epi32(first - 1)),
                         _mm256_cmpgt_epi32(_mm256_set1_epi32(last + 1), columns)));
  }

  // The lanes of columns first .. last to totals[u - first]. Lanes past the row's end land
  // where the next vector, the next row or the pixel's padding goes; a vector starting
  // before the row's start first moves its lanes down.
  static __attribute__((always_inline)) void storeRowCells(float* totals, Float total, int u0,
                                                           int first, int /*last*/) {
    alignas(32) static constexpr int32_t kLaneShifts[kLanes][kLanes] = {
        {0, 1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7, 7}, {2, 3, 4, 5, 6, 7, 7, 7},
        {3, 4, 5, 6, 7, 7, 7, 7}, {4, 5, 6, 7, 7, 7, 7, 7}, {5, 6, 7, 7, 7, 7, 7, 7},
        {6, 7, 7, 7, 7, 7, 7, 7}, {7, 7, 7, 7, 7, 7, 7, 7}};
    if (u0 >= first) {
      _mm256_storeu_ps(totals + (u0 - first), total);
    } else {
      const Int shift = _mm256_load_si256(reinterpret_cast<const __m256i*>(kLaneShifts[first - u0]));
      _mm256_storeu_ps(totals, _mm256_permutevar8x32_ps(total, shift));
    }
  }

  // The local distance of eight input pixels to one reference colour.
  static __attribute__((always_inline)) Float localDistances(const float* blue,
                                                             const float* green,
                                                             const float* red,
                                                             const float reference[3]) {
    const Float d0 = _mm256_sub_ps(_mm256_set1_ps(reference[0]), load(blue));
    const Float d1 = _mm256_sub_ps(_mm256_set1_ps(reference[1]), load(green));
    const Float d2 = _mm256_sub_ps(_mm256_set1_ps(reference[2]), load(red));
    Float sum = _mm256_mul_ps(d1, d1);
    sum = _mm256_add_ps(sum, _mm256_mul_ps(d2, d2));
    sum = _mm256_add_ps(sum, _mm256_mul_ps(d0, d0));
    const Float root = _mm256_sqrt_ps(sum);
    // The sum is a whole number up to 3 x 255^2; for each of those this gives the same
    // float as the quotient in double (the tests check them all).
    return _mm256_fmadd_ps(root, _mm256_set1_ps(CDP::kDistanceScaleHigh),
                           _mm256_mul_ps(root, _mm256_set1_ps(CDP::kDistanceScaleLow)));
  }
};

}  // namespace

void accumulateBandPixel8(const CDPBandPixel& pixel) { accumulatePixel<Lanes8>(pixel); }

}  // namespace matcher
