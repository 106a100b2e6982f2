// SPDX-License-Identifier: MIT
#include "sector_cull.h"

#include <new>
#include <numeric>

#include "tesmor.h"
#include "tesmor_grid.h"

namespace skychart {

namespace {

double ra_degrees(double ra_hours) { return ra_hours * 15.0; }

// A grid cover as a vector: the call is made with a first guess at the
// size, and once more with room for all when the guess was short.
template <class Cover>
std::vector<int32_t> cover_of(const SectorGrid& grid, Cover cover) {
  std::vector<int32_t> sectors(256);
  int64_t count = cover(sectors.data(), static_cast<int64_t>(sectors.size()));
  if (count > static_cast<int64_t>(sectors.size())) {
    sectors.resize(static_cast<size_t>(count));
    count = cover(sectors.data(), count);
  }
  // Tested ahead of the general refusal, so that a lack of memory reaches the caller as an
  // exception and not as a list of every sector.
  if (count == TESMOR_GRID_ENOMEM) throw std::bad_alloc();
  if (count < 0) {
    // A centre or grid the covers refuse: every sector, so no star is lost.
    sectors.resize(static_cast<size_t>(sector_number_count(grid)));
    std::iota(sectors.begin(), sectors.end(), 0);
    return sectors;
  }
  // Cuts the first guess of 256 down to the entries the cover really filled.
  sectors.resize(static_cast<size_t>(count));
  return sectors;
}

}  // namespace

// 2n bands by 2n columns and the two caps: n = 3 gives 36 + 2 = 38.
int32_t sector_number_count(const SectorGrid& grid) { return 4 * grid.order * grid.order + 2; }

int32_t sector_of(const SectorGrid& grid, double ra_hours, double dec_degrees) {
  return tesmor_getsect(ra_degrees(ra_hours), dec_degrees, grid.cap_limit_degrees, grid.order);
}

std::optional<SectorBox> sector_box(const SectorGrid& grid, int32_t number) {
  double bounds[4];
  if (tesmor_grid_sector_bounds(number, grid.cap_limit_degrees, grid.order, bounds) != 0) {
    return std::nullopt;
  }
  return SectorBox{bounds[0], bounds[1], bounds[2], bounds[3]};
}

std::vector<int32_t> sectors_within(const SectorGrid& grid, double centre_ra_hours,
                                    double centre_dec_degrees, double radius_radians) {
  const double limit = grid.cap_limit_degrees;
  const int32_t n = grid.order;
  const double radius_degrees = degrees_from_radians(radius_radians);
  // Tested in both units, since rounding in the conversion could leave one just short of its
  // limit. A NaN radius fails both tests and goes on to the cone cover.
  if (radius_radians >= kPi || radius_degrees >= 180.0) {
    // Cones stop short of the whole sphere; the whole sphere is a box.
    return cover_of(grid, [&](int32_t* out, int64_t capacity) {
      return tesmor_grid_box_sectors(0.0, 360.0, -90.0, 90.0, limit, n, out, capacity);
    });
  }
  const double centre_ra = ra_degrees(centre_ra_hours);
  return cover_of(grid, [&](int32_t* out, int64_t capacity) {
    return tesmor_grid_cone_sectors(centre_ra, centre_dec_degrees, radius_degrees, limit, n, out,
                                    capacity);
  });
}

std::vector<int32_t> sectors_in_view(const SectorGrid& grid, const ChartView& view,
                                     double mark_extent_px) {
  // One pixel more for the module's own last-bit wobble near the edges.
  const double reach_px = half_diagonal_px(view) + mark_extent_px + 1.0;
  return sectors_within(grid, view.centre_ra_hours, view.centre_dec_degrees,
                        angle_within_px(view, reach_px));
}

// A counting sort in two passes: the first counts the stars of each sector, the running sums turn
// the counts into starting places, and the second puts each star in its place. Stars of one sector
// keep their catalogue order.
SectorIndex::SectorIndex(const std::vector<Star>& stars, const SectorGrid& grid) : grid_(grid) {
  const int32_t count = sector_number_count(grid);
  std::vector<int32_t> number_of(stars.size());
  std::vector<uint32_t> size(static_cast<size_t>(count), 0);
  for (size_t i = 0; i < stars.size(); ++i) {
    const int32_t number = sector_of(grid, stars[i].ra_hours, stars[i].dec_degrees);
    // Kept so that both passes use the same number for a star; the slots filled later must match
    // the counts made here.
    number_of[i] = number;
    if (number >= 0 && number < count) {
      ++size[static_cast<size_t>(number)];
    } else {
      unfiled_.push_back(static_cast<uint32_t>(i));
    }
  }
  // One entry more than there are sectors, so that sector s always runs from first_[s] up to
  // first_[s + 1]. Sizes 2, 0, 3 give 0, 2, 2, 5, and the empty sector is an empty range.
  first_.assign(static_cast<size_t>(count) + 1, 0);
  for (int32_t s = 0; s < count; ++s) {
    first_[static_cast<size_t>(s) + 1] =
        first_[static_cast<size_t>(s)] + size[static_cast<size_t>(s)];
  }
  members_.resize(first_.back());
  // The next free slot of each sector. It is a copy because filling moves these on, while `first_`
  // must keep the starts for stars_in.
  std::vector<uint32_t> next(first_.begin(), first_.end() - 1);
  for (size_t i = 0; i < stars.size(); ++i) {
    const int32_t number = number_of[i];
    if (number >= 0 && number < count) {
      members_[next[static_cast<size_t>(number)]++] = static_cast<uint32_t>(i);
    }
  }
}

// The result begins with the unfiled stars and then follows the order of `sectors`, so it is not
// in catalogue order. A sector listed twice gives its stars twice.
std::vector<uint32_t> SectorIndex::stars_in(const std::vector<int32_t>& sectors) const {
  std::vector<uint32_t> found(unfiled_);
  const int32_t count = sector_number_count(grid_);
  for (const int32_t number : sectors) {
    // Such a number has no range in `first_`; looking it up would read outside the vector.
    if (number < 0 || number >= count) continue;
    const auto s = static_cast<size_t>(number);
    found.insert(found.end(), members_.begin() + first_[s], members_.begin() + first_[s + 1]);
  }
  return found;
}

}  // namespace skychart
