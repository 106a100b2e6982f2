// SPDX-License-Identifier: MIT
// Sector numbers eight points at a time with AVX-512. Compiled for baseline
// x86-64 like the rest of the library: only these functions carry the
// target attribute, so no AVX-512 instruction can leak into code that runs
// on a CPU without it.
//
// Each lane follows the module's steps. The caps are the module's own
// comparisons. The band and the column come from a polynomial sine and a
// product in place of the module's sine and quotients, trusted only where
// the margins of lane_bounds.h prove them equal to the module's. Every
// other lane (near a band or column boundary, at the poles and the equator,
// |lat| above 90, NaN, infinities, huge or tiny longitudes) is recomputed by
// the module itself.
#if defined(__x86_64__)
#include <immintrin.h>

#include "arith.h"
#include "lane_bounds.h"
#include "sect_run.h"

namespace tesmor::kernels {

#define TESMOR_AVX512 __attribute__((target("avx512f,avx512dq,avx2,fma")))

namespace {

constexpr int kFloor = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
constexpr int kCeil = _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC;
// x - round(x) to the nearest whole number: exact.
constexpr int kFromNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
// Every lane; the zero-masked forms of the intrinsics, whose unmasked forms
// start from an undefined register that GCC 12 warns about.
constexpr __mmask8 kAll = 0xFF;

TESMOR_AVX512 inline __m512d sine_8(__m512d x) {
  // Horner in y = x^2, highest coefficient first.
  const double* c = kSineCoefficients;
  const __m512d y = _mm512_mul_pd(x, x);
  __m512d q = _mm512_set1_pd(c[9]);
  for (int k = 8; k >= 0; --k) q = _mm512_fmadd_pd(q, y, _mm512_set1_pd(c[k]));
  return _mm512_mul_pd(x, q);
}

// Distance from the nearest whole number, exact.
TESMOR_AVX512 inline __m512d from_whole_8(__m512d x) {
  return _mm512_abs_pd(_mm512_maskz_reduce_pd(kAll, x, kFromNearest));
}

// kCaps: getsect's caps. kLatRange: the test |lat| <= 90 (choose_vector_run).
template <bool kCaps, bool kLatRange>
TESMOR_AVX512 std::size_t run_8(const double* lon_deg, const double* lat_deg, int32_t* out,
                                std::size_t count, const SectArgs& args) {
  const double dn = static_cast<double>(args.n);
  const __m512d v_dn = _mm512_set1_pd(dn);
  const __m512d v_neg_dn = _mm512_set1_pd(-dn);
  const __m512d v_two_dn = _mm512_set1_pd(2.0 * dn);
  const __m512d v_band_margin = _mm512_set1_pd(kBandMargin * dn);  // exact
  const __m512d v_radians_per_degree = _mm512_set1_pd(kPi / 180.0);
  const __m512d v_columns_per_degree = _mm512_set1_pd(dn / 180.0);
  const __m512d v_90 = _mm512_set1_pd(90.0);
  const __m512d v_column_margin = _mm512_set1_pd(kColumnMargin);
  const __m512d v_smallest = _mm512_set1_pd(kColumnSmallest);
  const __m512d v_limit = _mm512_set1_pd(args.limit_deg);
  const __m512d v_neg_limit = _mm512_set1_pd(-args.limit_deg);
  // 4n^2 + 1, exact in doubles for the grid's orders.
  const __m512d v_south = _mm512_set1_pd(4.0 * dn * dn + 1.0);

  std::size_t handed_over = 0;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m512d lon = _mm512_loadu_pd(lon_deg + i);
    const __m512d lat = _mm512_loadu_pd(lat_deg + i);

    // Band: n + floor(v), v = p * -n, where v lies further than the margin
    // from every whole number.
    const __m512d x = _mm512_mul_pd(lat, v_radians_per_degree);
    const __m512d v = _mm512_mul_pd(sine_8(x), v_neg_dn);
    const __m512d band = _mm512_add_pd(v_dn, _mm512_maskz_roundscale_pd(kAll, v, kFloor));
    __mmask8 decided = _mm512_cmp_pd_mask(from_whole_8(v), v_band_margin, _CMP_GT_OQ);
    if (kLatRange) decided &= _mm512_cmp_pd_mask(_mm512_abs_pd(lat), v_90, _CMP_LE_OQ);

    // Column: ceil(q'), where q' lies further than the margin from every
    // whole number.
    const __m512d q = _mm512_mul_pd(lon, v_columns_per_degree);
    const __m512d abs_q = _mm512_abs_pd(q);
    decided &=
        _mm512_cmp_pd_mask(abs_q, v_smallest, _CMP_GE_OQ) &
        _mm512_cmp_pd_mask(from_whole_8(q), _mm512_mul_pd(v_column_margin, abs_q), _CMP_GT_OQ);

    // band * 2n is exact (below 2^31), so the multiply-add rounds once where
    // the module's sum does: the same number.
    __m512d raw = _mm512_fmadd_pd(band, v_two_dn, _mm512_maskz_roundscale_pd(kAll, q, kCeil));
    if (kCaps) {
      const __mmask8 north = _mm512_cmp_pd_mask(lat, v_limit, _CMP_GT_OQ);
      const __mmask8 south = _mm512_cmp_pd_mask(lat, v_neg_limit, _CMP_LT_OQ) & ~north;
      raw = _mm512_mask_blend_pd(north, raw, _mm512_setzero_pd());
      raw = _mm512_mask_blend_pd(south, raw, v_south);
      decided |= north | south;
    }
    // Truncation gives INT32_MIN for NaN and outside the 32-bit range, as
    // the module's conversion does.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm512_maskz_cvttpd_epi32(kAll, raw));

    const unsigned undecided = static_cast<unsigned>(static_cast<__mmask8>(~decided));
    if (undecided != 0) handed_over += redo_lanes(undecided, i, lon_deg, lat_deg, out, args);
  }
  // The tail shorter than a vector: the module's own loop.
  return handed_over + sect_run_scalar(lon_deg + i, lat_deg + i, out + i, count - i, args);
}

}  // namespace

TESMOR_AVX512 std::size_t sect_run_avx512(const double* lon_deg, const double* lat_deg,
                                          int32_t* out, std::size_t count, const SectArgs& args) {
  return choose_vector_run(lon_deg, lat_deg, out, count, args, [&](auto caps, auto lat_range) {
    return run_8<decltype(caps)::value, decltype(lat_range)::value>(lon_deg, lat_deg, out, count,
                                                                    args);
  });
}

}  // namespace tesmor::kernels

#endif  // __x86_64__
