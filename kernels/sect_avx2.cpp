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

constexpr int kFloor = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
constexpr int kCeil = _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC;
constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

TESMOR_AVX2 inline __m256d sine_4(__m256d x) {
  // Horner in y = x^2, highest coefficient first.
  const double* c = kSineCoefficients;
  const __m256d y = _mm256_mul_pd(x, x);
  __m256d q = _mm256_set1_pd(c[9]);
  for (int k = 8; k >= 0; --k) q = _mm256_fmadd_pd(q, y, _mm256_set1_pd(c[k]));
  return _mm256_mul_pd(x, q);
}

TESMOR_AVX2 inline __m256d abs_4(__m256d x) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), x); }

// Distance from the nearest whole number, exact.
TESMOR_AVX2 inline __m256d from_whole_4(__m256d x) {
  return abs_4(_mm256_sub_pd(x, _mm256_round_pd(x, kNearest)));
}

// kCaps: getsect's caps. kLatRange: the test |lat| <= 90 (choose_vector_run).
template <bool kCaps, bool kLatRange>
TESMOR_AVX2 std::size_t run_4(const double* lon_deg, const double* lat_deg, int32_t* out,
                              std::size_t count, const SectArgs& args) {
  const double dn = static_cast<double>(args.n);
  const __m256d v_dn = _mm256_set1_pd(dn);
  const __m256d v_neg_dn = _mm256_set1_pd(-dn);
  const __m256d v_two_dn = _mm256_set1_pd(2.0 * dn);
  const __m256d v_band_margin = _mm256_set1_pd(kBandMargin * dn);  // exact
  const __m256d v_radians_per_degree = _mm256_set1_pd(kPi / 180.0);
  const __m256d v_columns_per_degree = _mm256_set1_pd(dn / 180.0);
  const __m256d v_90 = _mm256_set1_pd(90.0);
  const __m256d v_column_margin = _mm256_set1_pd(kColumnMargin);
  const __m256d v_smallest = _mm256_set1_pd(kColumnSmallest);
  const __m256d v_limit = _mm256_set1_pd(args.limit_deg);
  const __m256d v_neg_limit = _mm256_set1_pd(-args.limit_deg);
  // 4n^2 + 1, exact in doubles for the grid's orders.
  const __m256d v_south = _mm256_set1_pd(4.0 * dn * dn + 1.0);

  std::size_t handed_over = 0;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256d lon = _mm256_loadu_pd(lon_deg + i);
    const __m256d lat = _mm256_loadu_pd(lat_deg + i);

    const __m256d x = _mm256_mul_pd(lat, v_radians_per_degree);
    const __m256d v = _mm256_mul_pd(sine_4(x), v_neg_dn);
    const __m256d band = _mm256_add_pd(v_dn, _mm256_round_pd(v, kFloor));
    __m256d decided = _mm256_cmp_pd(from_whole_4(v), v_band_margin, _CMP_GT_OQ);
    if (kLatRange) {
      decided = _mm256_and_pd(decided, _mm256_cmp_pd(abs_4(lat), v_90, _CMP_LE_OQ));
    }

    const __m256d q = _mm256_mul_pd(lon, v_columns_per_degree);
    const __m256d abs_q = abs_4(q);
    decided = _mm256_and_pd(
        decided, _mm256_and_pd(_mm256_cmp_pd(abs_q, v_smallest, _CMP_GE_OQ),
                               _mm256_cmp_pd(from_whole_4(q), _mm256_mul_pd(v_column_margin, abs_q),
                                             _CMP_GT_OQ)));

    // band * 2n is exact (below 2^31), so the multiply-add rounds once where
    // the module's sum does: the same number.
    __m256d raw = _mm256_fmadd_pd(band, v_two_dn, _mm256_round_pd(q, kCeil));
    if (kCaps) {
      const __m256d north = _mm256_cmp_pd(lat, v_limit, _CMP_GT_OQ);
      const __m256d south = _mm256_cmp_pd(lat, v_neg_limit, _CMP_LT_OQ);
      // South first, then north over it: north wins where both hold.
      raw = _mm256_blendv_pd(raw, v_south, south);
      raw = _mm256_blendv_pd(raw, _mm256_setzero_pd(), north);
      decided = _mm256_or_pd(decided, _mm256_or_pd(north, south));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvttpd_epi32(raw));

    const unsigned undecided = static_cast<unsigned>(~_mm256_movemask_pd(decided)) & 0xFu;
    if (undecided != 0) handed_over += redo_lanes(undecided, i, lon_deg, lat_deg, out, args);
  }
  // The tail shorter than a vector: the module's own loop.
  return handed_over + sect_run_scalar(lon_deg + i, lat_deg + i, out + i, count - i, args);
}

}  // namespace

TESMOR_AVX2 std::size_t sect_run_avx2(const double* lon_deg, const double* lat_deg, int32_t* out,
                                      std::size_t count, const SectArgs& args) {
  return choose_vector_run(lon_deg, lat_deg, out, count, args, [&](auto caps, auto lat_range) {
    return run_4<decltype(caps)::value, decltype(lat_range)::value>(lon_deg, lat_deg, out, count,
                                                                    args);
  });
}

}  // namespace tesmor::kernels

#endif  // __x86_64__
