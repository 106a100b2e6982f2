// SPDX-License-Identifier: MIT
#include "sky_figures.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace skychart {

namespace {

// Looks an HR number up; false if the text is no whole number or no star
// has that number.
bool star_of(const std::string& text, const std::vector<int32_t>& by_hr, uint32_t& star) {
  int32_t hr = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), hr);
  // The whole text must be used up, so "12a" is refused, as are a leading space or plus sign. The
  // range tests come before the lookup, which must not be made with a number outside the table. On
  // failure `star` is left as it was.
  if (ec != std::errc() || end != text.data() + text.size() || hr < 1 ||
      static_cast<size_t>(hr) >= by_hr.size() || by_hr[static_cast<size_t>(hr)] < 0) {
    return false;
  }
  star = static_cast<uint32_t>(by_hr[static_cast<size_t>(hr)]);
  return true;
}

bool skipped(const std::string& line) {
  // The carriage return counts as blank, so empty lines of a file with CRLF endings are skipped
  // too. A '#' may be indented.
  const size_t first = line.find_first_not_of(" \t\r");
  return first == std::string::npos || line[first] == '#';
}

std::string located(const std::string& path, int line_number, const std::string& what) {
  return path + ":" + std::to_string(line_number) + ": " + what;
}

// Hands each line of a data file that is neither blank nor a comment to
// `take` (line, its number; false with `error` set stops the reading).
// `what` names the file in messages, e.g. "figure file".
template <typename TakeLine>
bool for_each_data_line(const std::string& path, const char* what, std::string& error,
                        FileIdentity* identity, TakeLine take) {
  // Read into a local first, so the caller's identity changes only when the whole file was
  // accepted.
  FileIdentity read_from;
  const bool read = read_data_lines(
      path, what, kSkyDataFileLimits,
      [&](std::string_view line, long line_number) {
        const std::string text(line);
        // A skipped line answers true, which lets the reading go on. It still uses up its number,
        // so messages match the line seen in an editor.
        return skipped(text) || take(text, static_cast<int>(line_number));
      },
      read_from, error);
  if (read && identity) *identity = read_from;
  return read;
}

}  // namespace

// With HR 3 and HR 5 as stars 0 and 1 the table is -1, -1, -1, 0, -1, 1. Numbers below 1 are left
// out, and of two stars with the same number the later wins. An empty catalogue gives a single -1,
// so every lookup fails cleanly.
std::vector<int32_t> index_by_hr(const std::vector<Star>& stars) {
  int32_t largest = 0;
  for (const Star& s : stars) largest = std::max(largest, s.hr);
  std::vector<int32_t> by_hr(static_cast<size_t>(largest) + 1, -1);
  for (size_t i = 0; i < stars.size(); ++i) {
    if (stars[i].hr > 0) by_hr[static_cast<size_t>(stars[i].hr)] = static_cast<int32_t>(i);
  }
  return by_hr;
}

// Figures gather in a local vector and replace the caller's only after the last line passes, so a
// failed load leaves `figures` untouched. Segments are positions in `stars` and hold only while
// that vector keeps its order.
bool load_constellations(const std::string& path, const std::vector<Star>& stars,
                         std::vector<Constellation>& figures, std::string& error,
                         FileIdentity* identity) {
  const std::vector<int32_t> by_hr = index_by_hr(stars);
  std::vector<Constellation> loaded;
  const bool read = for_each_data_line(
      path, "figure file", error, identity, [&](const std::string& line, int line_number) {
        std::istringstream fields(line);
        Constellation c;
        if (!(fields >> c.abbreviation >> c.name)) {
          error = located(path, line_number, "expected an abbreviation and a name");
          return false;
        }
        // The name is read as one word, so underscores stand in for its spaces: "Ursa_Major"
        // becomes "Ursa Major".
        std::replace(c.name.begin(), c.name.end(), '_', ' ');
        std::string a, b;
        // Numbers are taken two at a time and pairs do not chain: a line through stars 1, 2 and 3
        // is written 1 2 2 3.
        while (fields >> a) {
          uint32_t first = 0, second = 0;
          if (!(fields >> b)) {
            error = located(path, line_number, "HR number " + a + " has no partner");
            return false;
          }
          if (!star_of(a, by_hr, first) || !star_of(b, by_hr, second)) {
            // The first number is looked up again to tell which of the two to blame; if it is
            // found, the second is at fault.
            error = located(path, line_number,
                            "no star with HR number " + (star_of(a, by_hr, first) ? b : a));
            return false;
          }
          c.segments.emplace_back(first, second);
        }
        if (c.segments.empty()) {
          error = located(path, line_number, "a figure needs at least one segment");
          return false;
        }
        loaded.push_back(std::move(c));
        return true;
      });
  if (!read) return false;
  figures = std::move(loaded);
  return true;
}

bool load_star_names(const std::string& path, const std::vector<Star>& stars,
                     std::vector<StarName>& names, std::string& error, FileIdentity* identity) {
  const std::vector<int32_t> by_hr = index_by_hr(stars);
  std::vector<StarName> loaded;
  const bool read = for_each_data_line(
      path, "star name file", error, identity, [&](const std::string& line, int line_number) {
        std::istringstream fields(line);
        std::string hr, name;
        // A line with a number alone leaves `name` empty, which is refused below. Spaces inside a
        // name are kept; those at its end go, along with the carriage return of a CRLF file.
        fields >> hr;
        std::getline(fields >> std::ws, name);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\r')) name.pop_back();
        // Takes a copy of the name, so the test for an empty one below still sees it. The 0 is a
        // placeholder until star_of fills it in.
        StarName entry{0, name};
        if (!star_of(hr, by_hr, entry.star) || name.empty()) {
          error =
              located(path, line_number, "expected the HR number of a catalogue star and a name");
          return false;
        }
        loaded.push_back(std::move(entry));
        return true;
      });
  if (!read) return false;
  // Smaller magnitudes are brighter, so ascending order puts the brightest first. The sort is
  // stable, so names of equal magnitude, such as two names for one star, stay in file order.
  std::stable_sort(loaded.begin(), loaded.end(), [&](const StarName& x, const StarName& y) {
    return stars[x.star].magnitude < stars[y.star].magnitude;
  });
  names = std::move(loaded);
  return true;
}

}  // namespace skychart
