// The band kernel on 16 lanes of AVX-512 (F, BW, DQ, VL): a state row's 32 columns in two
// vectors instead of four, the blends and the lanes' selections by mask registers. Built
// with those instructions allowed, it runs only where the processor has them.
#include <immintrin.h>

#include "pairmatcher/CDPBandKernel.h"

#if !defined(__AVX512F__) || !defined(__AVX512BW__) || !defined(__AVX512DQ__) || \
    !defined(__AVX512VL__) || !defined(__FMA__)
#error "the 16-lane kernel is written for AVX-512 (F, BW, DQ, VL) and FMA"
#endif

namespace matcher {

namespace {

using namespace cdpband;

struct Lanes16 {
  static constexpr int kLanes = 16;
  using Float = __m512;
  using Int = __m512i;
  // A lane move across two vectors is one instruction (valignd).
  static constexpr bool kLaneMovesCheap = true;
  using Mask = __mmask16;

  static Float load(const float* p) { return _mm512_loadu_ps(p); }
  // A value read once into a register: the compiler would otherwise read it again for
  // each instruction that uses it, and reads are what the accumulation waits on.
  static __attribute__((always_inline)) Float loadOnce(const float* p) {
    Float value = _mm512_loadu_ps(p);
    asm("" : "+v"(value));
    return value;
  }
  static void storeGrid(float* p, Float v) { _mm512_storeu_ps(p, v); }
  static Float set1(float v) { return _mm512_set1_ps(v); }
  static Int set1i(int v) { return _mm512_set1_epi32(v); }
  static Float add(Float a, Float b) { return _mm512_add_ps(a, b); }
  static Float min(Float a, Float b) { return _mm512_min_ps(a, b); }
  static Mask less(Float a, Float b) { return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ); }
  static Mask greater(Float a, Float b) { return _mm512_cmp_ps_mask(a, b, _CMP_GT_OQ); }
  static Mask maskAnd(Mask a, Mask b) { return _kand_mask16(a, b); }
  static Mask maskOr(Mask a, Mask b) { return _kor_mask16(a, b); }
  static Float select(Float whenClear, Float whenSet, Mask mask) {
    return _mm512_mask_blend_ps(mask, whenClear, whenSet);
  }
  static Float selectLoad(Float whenClear, const float* p, Mask mask) {
    return _mm512_mask_loadu_ps(whenClear, mask, p);
  }
  static Float addWhere(Float whenClear, Mask mask, Float a, Float b) {
    return _mm512_mask_add_ps(whenClear, mask, a, b);
  }
  // Every lane moved up by one, lane 0 taking lane 15 of before.
  static Float shiftIn(Float v, Float before) {
    return _mm512_castsi512_ps(
        _mm512_alignr_epi32(_mm512_castps_si512(v), _mm512_castps_si512(before), 15));
  }
  // Every lane moved down by one, lane 15 taking lane 0 of after.
  static Float shiftOut(Float v, Float after) {
    return _mm512_castsi512_ps(
        _mm512_alignr_epi32(_mm512_castps_si512(after), _mm512_castps_si512(v), 1));
  }

  static Int loadCounters(const uint8_t* p) {
    return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  // Counters stay below 256 (at most the stay limit), so the narrowing keeps them.
  static void storeCounters(uint8_t* p, Int counters) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_cvtepi32_epi8(counters));
  }
  static Mask countersBelow(Int counters, Int limit) {
    return _mm512_cmpgt_epi32_mask(limit, counters);
  }
  // The counter plus one where the pass stays, else 0.
  static Int countOn(Int counters, Mask stays) {
    return _mm512_maskz_add_epi32(stays, counters, _mm512_set1_epi32(1));
  }

  // Lanes 0 .. n (none for n < 0, all for n >= 15).
  static constexpr unsigned lanesUpTo(int n) {
    return n < 0 ? 0u : n >= kLanes - 1 ? 0xFFFFu : (2u << n) - 1u;
  }
  // Lanes whose band column u0 + lane lies in [first, last].
  static Mask columnMask(int u0, int first, int last) {
    return static_cast<Mask>(lanesUpTo(last - u0) & ~lanesUpTo(first - u0 - 1));
  }

  // The lanes of columns first .. last to totals[u - first], and no others.
  static __attribute__((always_inline)) void storeRowCells(float* totals, Float total, int u0,
                                                           int first, int last) {
    if (u0 >= first) {
      _mm512_mask_storeu_ps(totals + (u0 - first), columnMask(u0, first, last), total);
    } else {
      const int shift = first - u0;
      const Int lanes = _mm512_add_epi32(
          _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
          _mm512_set1_epi32(shift));
      const Mask kept = static_cast<Mask>(lanesUpTo(last - first) & lanesUpTo(kLanes - 1 - shift));
      _mm512_mask_storeu_ps(totals, kept, _mm512_permutexvar_ps(lanes, total));
    }
  }

  // The local distance of sixteen input pixels to one reference colour, by the same
  // operations in the same order as on 8 lanes.
  static __attribute__((always_inline)) Float localDistances(const float* blue,
                                                             const float* green,
                                                             const float* red,
                                                             const float reference[3]) {
    const Float d0 = _mm512_sub_ps(_mm512_set1_ps(reference[0]), load(blue));
    const Float d1 = _mm512_sub_ps(_mm512_set1_ps(reference[1]), load(green));
    const Float d2 = _mm512_sub_ps(_mm512_set1_ps(reference[2]), load(red));
    Float sum = _mm512_mul_ps(d1, d1);
    sum = _mm512_add_ps(sum, _mm512_mul_ps(d2, d2));
    sum = _mm512_add_ps(sum, _mm512_mul_ps(d0, d0));
    const Float root = _mm512_sqrt_ps(sum);
    return _mm512_fmadd_ps(root, _mm512_set1_ps(CDP::kDistanceScaleHigh),
                           _mm512_mul_ps(root, _mm512_set1_ps(CDP::kDistanceScaleLow)));
  }
};

}  // namespace

void accumulateBandPixel16(const CDPBandPixel& pixel) { accumulatePixel<Lanes16>(pixel); }

}  // namespace matcher
