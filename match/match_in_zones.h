// SPDX-License-Identifier: MIT
// The matcher on a zone layout of the caller's choosing, which match()
// chooses from b's rows; the tests choose one to put rows on its borders and
// to make zones far thinner or taller than the radius. The same arguments,
// checks and results as match().
#ifndef TESMOR_MATCH_MATCH_IN_ZONES_H
#define TESMOR_MATCH_MATCH_IN_ZONES_H

#include "match.h"
#include "zoned_rows.h"

namespace tesmor::match {

Outcome match_in_zones(const Coordinates& a, const Coordinates& b, double radius_deg, int64_t k,
                       const ZoneLayout& layout, Matches& out);

}  // namespace tesmor::match

#endif  // TESMOR_MATCH_MATCH_IN_ZONES_H
