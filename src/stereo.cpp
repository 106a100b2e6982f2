// SPDX-License-Identifier: MIT
// Oblique stereographic projection about a centre of view (stereo_core.h).
#include "stereo_core.h"
#include "tesmor.h"

extern "C" void tesmor_stereo(double lon_rad, double lat_rad, double lon0_rad, double lat0_rad,
                              double fov_rad, double cx, double cy, double* outx, double* outy) {
  tesmor::stereo::project(tesmor::stereo::centre_of_view(lon0_rad, lat0_rad, fov_rad, cx), lon_rad,
                          lat_rad, cx, cy, outx, outy);
}
