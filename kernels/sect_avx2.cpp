// SPDX-License-Identifier: MIT
// Sector numbers four points at a time with AVX2 and FMA: the lanes of
// sect_avx512.cpp, with comparison masks in vector registers. Only these
// functions carry the target attribute.
#if defined(__x86_64__)
#include <immintrin.h>

#include "arith.h"
#include "lane_bounds.h"
#include "sect_run.h"

namespace tesmor::kernels {

#define TESMOR_AVX2 __attribute__((target("avx2,fma")))

namespace {

TESMOR_AVX2 inline __m256d sine_4(__m256d x) {
  // Horner in y = x^2, highest coefficient first.
  const double* c = kSineCoefficients;
  const __m256d y = _mm256_mul_pd(x, x);
  __m256d q = _mm256_set1_pd(c[9]);
  for (int k = 8; k >= 0; --k) q = _mm256_fmadd_pd(q, y, _mm256_set1_pd(c[k]));
  return _mm256_mul_pd(x, q);
}

TESMOR_AVX2 inline __m256d abs_4(__m256d x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }

}  // namespace

TESMOR_AVX2 std::size_t sect_run_avx2(const double* lon_deg, const double* lat_deg, int32_t* out,
                                      std::size_t count, const SectArgs& args) {
  constexpr int kFloor = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
  constexpr int kCeil = _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC;
  // The constants below (2n, 4n^2 + 1, the margins) are exact only for the
  // grid's orders; every other order takes the module throughout.
  if (args.n < 1 || args.n > TESMOR_MAX_ORDER)
    return sect_run_scalar(lon_deg, lat_deg, out, count, args);
  const double dn = static_cast<double>(args.n);
  const __m256d v_dn = _mm256_set1_pd(dn);
  const __m256d v_neg_dn = _mm256_set1_pd(-dn);
  const __m256d v_two_dn = _mm256_set1_pd(2.0 * dn);
  // The band's fraction v - floor(v) must lie further than the margin from
  // 0 and 1: less than 1/2 - margin from 1/2 (exact for every grid order).
  const __m256d v_half = _mm256_set1_pd(0.5);
  const __m256d v_half_less_margin = _mm256_set1_pd(0.5 - kBandMargin * dn);
  const __m256d v_radians_per_degree = _mm256_set1_pd(kPi / 180.0);
  const __m256d v_columns_per_degree = _mm256_set1_pd(dn / 180.0);
  const __m256d v_90 = _mm256_set1_pd(90.0);
  const __m256d v_one = _mm256_set1_pd(1.0);
  const __m256d v_near = _mm256_set1_pd(kColumnMargin);
  const __m256d v_smallest = _mm256_set1_pd(kColumnSmallest);
  const __m256d v_limit = _mm256_set1_pd(args.limit_deg);
  const __m256d v_neg_limit = _mm256_set1_pd(-args.limit_deg);
  const __m256d v_south = _mm256_set1_pd(4.0 * dn * dn + 1.0);

  std::size_t handed_over = 0;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256d lon = _mm256_loadu_pd(lon_deg + i);
    const __m256d lat = _mm256_loadu_pd(lat_deg + i);

    const __m256d x = _mm256_mul_pd(lat, v_radians_per_degree);
    const __m256d in_range = _mm256_cmp_pd(abs_4(lat), v_90, _CMP_LE_OQ);
    const __m256d v = _mm256_mul_pd(sine_4(x), v_neg_dn);
    const __m256d fv = _mm256_round_pd(v, kFloor);
    const __m256d from_middle = abs_4(_mm256_sub_pd(_mm256_sub_pd(v, fv), v_half));
    const __m256d band_ok =
        _mm256_and_pd(in_range, _mm256_cmp_pd(from_middle, v_half_less_margin, _CMP_LT_OQ));
    const __m256d band = _mm256_add_pd(v_dn, fv);

    const __m256d q = _mm256_mul_pd(lon, v_columns_per_degree);
    const __m256d c0 = _mm256_round_pd(q, kCeil);
    const __m256d abs_q = abs_4(q);
    const __m256d near = _mm256_mul_pd(v_near, abs_q);
    const __m256d col_ok = _mm256_and_pd(
        _mm256_cmp_pd(abs_q, v_smallest, _CMP_GE_OQ),
        _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(c0, q), near, _CMP_GT_OQ),
                      _mm256_cmp_pd(_mm256_sub_pd(q, _mm256_sub_pd(c0, v_one)), near, _CMP_GT_OQ)));

    // band * 2n is exact (below 2^31), so the multiply-add rounds once where
    // the module's sum does: the same number.
    __m256d raw = _mm256_fmadd_pd(band, v_two_dn, c0);
    __m256d decided = _mm256_and_pd(band_ok, col_ok);
    if (args.caps) {
      const __m256d north = _mm256_cmp_pd(lat, v_limit, _CMP_GT_OQ);
      const __m256d south = _mm256_cmp_pd(lat, v_neg_limit, _CMP_LT_OQ);
      // South first, then north over it: north wins where both hold.
      raw = _mm256_blendv_pd(raw, v_south, south);
      raw = _mm256_blendv_pd(raw, _mm256_setzero_pd(), north);
      decided = _mm256_or_pd(decided, _mm256_or_pd(north, south));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvttpd_epi32(raw));

    const unsigned undecided = static_cast<unsigned>(~_mm256_movemask_pd(decided)) & 0xFu;
    if (undecided != 0) {
      handed_over += static_cast<std::size_t>(__builtin_popcount(undecided));
      // From the arrays again (out never overlaps them), not from spilled
      // registers: a local copy of a vector register gets aligned stores,
      // which the stack of a sanitizer build need not honour.
      for (unsigned m = undecided; m != 0; m &= m - 1) {
        const std::size_t k = i + static_cast<std::size_t>(__builtin_ctz(m));
        out[k] = sect_one(lon_deg[k], lat_deg[k], args);
      }
    }
  }
  handed_over += count - i;
  for (; i < count; ++i) out[i] = sect_one(lon_deg[i], lat_deg[i], args);
  return handed_over;
}

}  // namespace tesmor::kernels

#endif  // __x86_64__
