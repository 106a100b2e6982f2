// SPDX-License-Identifier: MIT
#include "references.h"

#include <cmath>

#include "arith.h"

namespace tesmor_bench {

__attribute__((noinline)) void closed_form_stereo(double lon, double lat, double lon0, double lat0,
                                                  double fov, double cx, double cy, double* outx,
                                                  double* outy) {
  const double sin_lat0 = std::sin(lat0), cos_lat0 = std::cos(lat0);
  const double sin_lat = std::sin(lat), cos_lat = std::cos(lat);
  const double dlon = lon - lon0;
  const double sin_dlon = std::sin(dlon), cos_dlon = std::cos(dlon);
  const double quarter = 0.25 * fov;
  const double r = cx * std::cos(quarter) / std::sin(quarter);
  // The scale factor k = 2 / (1 + cos of the distance), with R/2 as the
  // sphere's radius so that 90 degrees from the centre lands at R.
  const double k = r / (1.0 + sin_lat0 * sin_lat + cos_lat0 * cos_lat * cos_dlon);
  *outx = cx + k * cos_lat * sin_dlon;
  *outy = cy - k * (cos_lat0 * sin_lat - sin_lat0 * cos_lat * cos_dlon);
}

__attribute__((noinline)) int32_t closed_form_sector(double lon_deg, double lat_deg, int32_t n) {
  const double dn = static_cast<double>(n);
  const int32_t col = static_cast<int32_t>(std::floor(lon_deg * dn / 180.0));
  const int32_t band =
      static_cast<int32_t>(std::floor(std::sin(tesmor::radians_from_degrees(lat_deg)) * dn));
  return (n - 1 - band) * 2 * n + col + 1;
}

}  // namespace tesmor_bench
