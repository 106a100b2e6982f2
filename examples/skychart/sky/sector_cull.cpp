// SPDX-License-Identifier: MIT
#include "sector_cull.h"

#include <algorithm>
#include <cmath>

#include "tesmor.h"

namespace skychart {

namespace {

// Slack added to every angle comparison, so that the last bits of the
// module's band and column arithmetic cannot drop a sector on its boundary.
constexpr double kSlackRadians = 1e-7;

double ra_degrees(double ra_hours) { return ra_hours * 15.0; }

// Cosine of the angle between two sky positions, in radians.
double cos_angle(double lon_a, double lat_a, double lon_b, double lat_b) {
  return std::sin(lat_a) * std::sin(lat_b) +
         std::cos(lat_a) * std::cos(lat_b) * std::cos(lon_a - lon_b);
}

}  // namespace

int32_t sector_number_count(const SectorGrid& grid) { return 4 * grid.order * grid.order + 2; }

int32_t sector_of(const SectorGrid& grid, double ra_hours, double dec_degrees) {
  return tesmor_getsect(ra_degrees(ra_hours), dec_degrees, grid.cap_limit_degrees, grid.order);
}

std::optional<SectorBox> sector_box(const SectorGrid& grid, int32_t number) {
  const int32_t n = grid.order;
  const double limit = grid.cap_limit_degrees;
  if (number == 0) {
    if (!(limit < 90.0)) return std::nullopt;
    return SectorBox{0.0, 360.0, limit, 90.0};
  }
  if (number == sector_number_count(grid) - 1) {
    if (!(limit < 90.0)) return std::nullopt;
    return SectorBox{0.0, 360.0, -90.0, -limit};
  }
  if (number < 0 || number > 4 * n * n) return std::nullopt;

  const int32_t column = tesmor_getcol(number, n);
  const int32_t band = tesmor_getrow(number, n) - 1;
  const double width = 180.0 / n;
  const double to_degrees = 180.0 / kPi;
  const double dec_high = std::asin(static_cast<double>(n - band) / n) * to_degrees;
  const double dec_low = std::asin(static_cast<double>(n - band - 1) / n) * to_degrees;
  const double low = std::max(dec_low, -limit);
  const double high = std::min(dec_high, limit);
  if (low > high) return std::nullopt;
  return SectorBox{(column - 1) * width, column * width, low, high};
}

double angle_to_box(double ra_hours, double dec_degrees, const SectorBox& box) {
  const double lon = radians_from_degrees(ra_degrees(ra_hours));
  const double lat = radians_from_degrees(dec_degrees);
  const double lon_low = radians_from_degrees(box.ra_low_degrees);
  const double lon_high = radians_from_degrees(box.ra_high_degrees);
  const double lat_low = radians_from_degrees(box.dec_low_degrees);
  const double lat_high = radians_from_degrees(box.dec_high_degrees);

  // The nearest point is inside the box only when the position is; else it
  // lies on the boundary. Along a parallel the angle grows with the
  // longitude difference, so a parallel edge is nearest at its end or at
  // the position's own meridian; along a meridian edge the cosine is
  // a sin(lat) + b cos(lat), largest at atan2(a, b) or at an end.
  double best = -1.0;
  const auto consider = [&](double lon_p, double lat_p) {
    best = std::max(best, cos_angle(lon, lat, lon_p, lat_p));
  };

  const double turn = 2.0 * kPi;
  double offset = std::fmod(lon - lon_low, turn);
  if (offset < 0.0) offset += turn;
  if (offset <= lon_high - lon_low) {
    consider(lon, std::clamp(lat, lat_low, lat_high));
  }
  for (const double edge : {lon_low, lon_high}) {
    const double peak = std::atan2(std::sin(lat), std::cos(lat) * std::cos(edge - lon));
    consider(edge, lat_low);
    consider(edge, lat_high);
    consider(edge, std::clamp(peak, lat_low, lat_high));
  }
  return std::acos(std::clamp(best, -1.0, 1.0));
}

std::vector<int32_t> sectors_within(const SectorGrid& grid, double centre_ra_hours,
                                    double centre_dec_degrees, double radius_radians) {
  std::vector<int32_t> sectors;
  const int32_t n = grid.order;
  const int32_t last = sector_number_count(grid) - 1;
  const bool everything = radius_radians >= kPi;
  const double reach = radius_radians + kSlackRadians;
  const auto within = [&](const SectorBox& box) {
    return everything || angle_to_box(centre_ra_hours, centre_dec_degrees, box) <= reach;
  };

  // Only the columns within the circle's spread in right ascension can
  // reach it: asin(sin r / cos dec) either side of the centre, unless the
  // circle holds a pole. One column more on each side absorbs rounding;
  // every candidate is then tested exactly.
  const double centre_lat = radians_from_degrees(centre_dec_degrees);
  const bool holds_pole = everything || std::fabs(centre_lat) + radius_radians >= 0.5 * kPi;
  int32_t first_column = 1, last_column = 2 * n;  // may run past 1..2n: wrapped below
  if (!holds_pole) {
    const double spread_degrees =
        std::asin(std::min(1.0, std::sin(reach) / std::cos(centre_lat))) * 180.0 / kPi;
    const double width = 180.0 / n;
    const double centre_ra = ra_degrees(centre_ra_hours);
    first_column = static_cast<int32_t>(std::floor((centre_ra - spread_degrees) / width));
    last_column = static_cast<int32_t>(std::floor((centre_ra + spread_degrees) / width)) + 2;
    if (last_column - first_column + 1 >= 2 * n) first_column = 1, last_column = 2 * n;
  }

  const auto north_cap = sector_box(grid, 0);
  if (north_cap && within(*north_cap)) sectors.push_back(0);
  for (int32_t band = 0; band < 2 * n; ++band) {
    // The whole band first: most bands of a small view are out at once.
    const auto first_box = sector_box(grid, 2 * n * band + 1);
    if (!first_box) continue;
    if (!within({0.0, 360.0, first_box->dec_low_degrees, first_box->dec_high_degrees})) continue;
    const size_t band_start = sectors.size();
    for (int32_t c = first_column; c <= last_column; ++c) {
      const int32_t column = ((c - 1) % (2 * n) + 2 * n) % (2 * n) + 1;
      const int32_t number = 2 * n * band + column;
      const auto box = sector_box(grid, number);
      if (box && within(*box)) sectors.push_back(number);
    }
    std::sort(sectors.begin() + static_cast<std::ptrdiff_t>(band_start), sectors.end());
  }
  const auto south_cap = sector_box(grid, last);
  if (south_cap && within(*south_cap)) sectors.push_back(last);
  return sectors;
}

std::vector<int32_t> sectors_in_view(const SectorGrid& grid, const ChartView& view,
                                     double mark_extent_px) {
  // One pixel more for the module's own last-bit wobble near the edges.
  const double reach_px = half_diagonal_px(view) + mark_extent_px + 1.0;
  return sectors_within(grid, view.centre_ra_hours, view.centre_dec_degrees,
                        angle_within_px(view, reach_px));
}

SectorIndex::SectorIndex(const std::vector<Star>& stars, const SectorGrid& grid) : grid_(grid) {
  const int32_t count = sector_number_count(grid);
  std::vector<int32_t> number_of(stars.size());
  std::vector<uint32_t> size(static_cast<size_t>(count), 0);
  for (size_t i = 0; i < stars.size(); ++i) {
    const int32_t number = sector_of(grid, stars[i].ra_hours, stars[i].dec_degrees);
    number_of[i] = number;
    if (number >= 0 && number < count) {
      ++size[static_cast<size_t>(number)];
    } else {
      unfiled_.push_back(static_cast<uint32_t>(i));
    }
  }
  first_.assign(static_cast<size_t>(count) + 1, 0);
  for (int32_t s = 0; s < count; ++s) {
    first_[static_cast<size_t>(s) + 1] =
        first_[static_cast<size_t>(s)] + size[static_cast<size_t>(s)];
  }
  members_.resize(first_.back());
  std::vector<uint32_t> next(first_.begin(), first_.end() - 1);
  for (size_t i = 0; i < stars.size(); ++i) {
    const int32_t number = number_of[i];
    if (number >= 0 && number < count) {
      members_[next[static_cast<size_t>(number)]++] = static_cast<uint32_t>(i);
    }
  }
}

std::vector<uint32_t> SectorIndex::stars_in(const std::vector<int32_t>& sectors) const {
  std::vector<uint32_t> found(unfiled_);
  const int32_t count = sector_number_count(grid_);
  for (const int32_t number : sectors) {
    if (number < 0 || number >= count) continue;
    const auto s = static_cast<size_t>(number);
    found.insert(found.end(), members_.begin() + first_[s], members_.begin() + first_[s + 1]);
  }
  return found;
}

}  // namespace skychart
