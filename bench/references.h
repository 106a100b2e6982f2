// SPDX-License-Identifier: MIT
// Reference implementations the module is timed against. They live in a
// translation unit of their own and are never inlined, so that each call
// pays its full cost, as a call into the module does.
#ifndef TESMOR_BENCH_REFERENCES_H
#define TESMOR_BENCH_REFERENCES_H

#include <cstdint>

namespace tesmor_bench {

// Stateless oblique stereographic projection with the module's signature:
// the centre's trigonometry, R from the field of view, the offset to
// (cx, cy) and the y flip, all per call (four sine-cosine pairs).
void closed_form_stereo(double lon, double lat, double lon0, double lat0, double fov, double cx,
                        double cy, double* outx, double* outy);

// The equal-area grid cell of a point in degrees, from floor(lon n / 180)
// and floor(sin(lat) n), numbered as the module numbers its sectors.
int32_t closed_form_sector(double lon_deg, double lat_deg, int32_t n);

}  // namespace tesmor_bench

#endif  // TESMOR_BENCH_REFERENCES_H
