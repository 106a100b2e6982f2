// SPDX-License-Identifier: MIT
#include "star_catalog.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace skychart {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view skip_space(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  return s;
}

// Parses one number at the start of `s` and removes it; false if there is
// none or it is not followed by space or the end of the line.
bool take_number(std::string_view& s, double& value) {
  s = skip_space(s);
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end == s.data()) return false;
  s.remove_prefix(static_cast<size_t>(end - s.data()));
  return s.empty() || is_space(s.front());
}

// An optional last field: the catalogue number, a whole number from 1 to
// 999999, then the end of the line. Without it the number stays 0.
bool take_catalogue_number(std::string_view& s, int32_t& number) {
  s = skip_space(s);
  if (s.empty()) return true;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), number);
  if (ec != std::errc() || end == s.data() || number < 1 || number > 999999) return false;
  s.remove_prefix(static_cast<size_t>(end - s.data()));
  return skip_space(s).empty();
}

}  // namespace

bool load_star_catalog(const std::string& path, std::vector<Star>& stars, std::string& error,
                       FileIdentity* identity) {
  std::vector<Star> loaded;
  FileIdentity read_from;
  const bool read = read_data_lines(
      path, "star file", kStarFileLimits,
      [&](std::string_view line, long line_number) {
        std::string_view rest = skip_space(line);
        if (rest.empty() || rest.front() == '#') return true;
        Star star{};
        const bool parsed =
            take_number(rest, star.ra_hours) && take_number(rest, star.dec_degrees) &&
            take_number(rest, star.magnitude) && take_catalogue_number(rest, star.hr);
        const bool in_range = parsed && star.ra_hours >= 0.0 && star.ra_hours < 24.0 &&
                              star.dec_degrees >= -90.0 && star.dec_degrees <= 90.0 &&
                              std::isfinite(star.magnitude);
        if (!in_range) {
          error = path + ":" + std::to_string(line_number) +
                  ": expected right ascension in [0, 24) hours, declination in "
                  "[-90, 90] degrees, a magnitude and optionally a catalogue number";
          return false;
        }
        if (loaded.size() == kMaxStars) {
          error = path + ":" + std::to_string(line_number) + ": more than " +
                  std::to_string(kMaxStars) + " stars";
          return false;
        }
        loaded.push_back(star);
        return true;
      },
      read_from, error);
  if (!read) return false;
  stars = std::move(loaded);
  if (identity) *identity = read_from;
  return true;
}

}  // namespace skychart
