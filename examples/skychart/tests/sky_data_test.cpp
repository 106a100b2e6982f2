// SPDX-License-Identifier: MIT
// The constellation figures and star names: every star they name is the
// catalogue star meant, every segment is a plausible piece of a figure, and
// a damaged file is refused whole.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue.h"
#include "chart_view.h"
#include "sky_figures.h"
#include "star_catalog.h"

using namespace skychart;

namespace {

// Separation on the sky by the spherical law of cosines. Right ascension comes in hours, and 24
// hours make a full circle, so 15 turns it into degrees before radians: 6 h is 90 degrees. Because
// the cosine takes the difference of the two ascensions, a pair on either side of 0 h, such as
// 23.9 h and 0.1 h, still comes out 3 degrees apart at the equator and needs no wrapping.
double angle_degrees(const Star& a, const Star& b) {
  const double ra1 = radians_from_degrees(a.ra_hours * 15.0),
               d1 = radians_from_degrees(a.dec_degrees);
  const double ra2 = radians_from_degrees(b.ra_hours * 15.0),
               d2 = radians_from_degrees(b.dec_degrees);
  const double c = std::sin(d1) * std::sin(d2) + std::cos(d1) * std::cos(d2) * std::cos(ra1 - ra2);
  // Rounding can push c a hair past 1 for two nearly equal directions, and acos would then give
  // NaN, which fails every less-than or greater-than check below. Clamping gives 0 instead. Near 1
  // the result is coarse, so callers compare it with a tolerance and not with exact zero.
  return degrees_from_radians(std::acos(std::fmin(1.0, std::fmax(-1.0, c))));
}

struct KnownStar {
  const char* name;
  double ra_hours, dec_degrees, magnitude;  // J2000, visual
};

// Where each named star is and how bright, as star atlases give them (to
// about a hundredth of an hour and a degree): written independently of the
// name file, which must point every name at the catalogue star that matches.
// Castor is the brighter star of its pair, 1.98 in the catalogue.
const KnownStar kKnownStars[] = {
    {"Sirius", 6.752, -16.72, -1.46},
    {"Canopus", 6.399, -52.70, -0.72},
    {"Arcturus", 14.261, 19.18, -0.04},
    {"Rigil Kentaurus", 14.660, -60.84, -0.01},
    {"Vega", 18.616, 38.78, 0.03},
    {"Capella", 5.278, 46.00, 0.08},
    {"Rigel", 5.242, -8.20, 0.12},
    {"Procyon", 7.655, 5.22, 0.38},
    {"Achernar", 1.629, -57.24, 0.46},
    {"Betelgeuse", 5.920, 7.41, 0.50},
    {"Hadar", 14.064, -60.37, 0.61},
    {"Altair", 19.846, 8.87, 0.77},
    {"Acrux", 12.443, -63.10, 1.33},
    {"Aldebaran", 4.599, 16.51, 0.85},
    {"Antares", 16.490, -26.43, 0.96},
    {"Spica", 13.420, -11.16, 0.98},
    {"Pollux", 7.755, 28.03, 1.14},
    {"Fomalhaut", 22.961, -29.62, 1.16},
    {"Deneb", 20.690, 45.28, 1.25},
    {"Mimosa", 12.795, -59.69, 1.25},
    {"Regulus", 10.140, 11.97, 1.35},
    {"Adhara", 6.977, -28.97, 1.50},
    {"Castor", 7.577, 31.89, 1.98},
    {"Shaula", 17.560, -37.10, 1.63},
    {"Gacrux", 12.519, -57.11, 1.63},
    {"Bellatrix", 5.419, 6.35, 1.64},
    {"Elnath", 5.438, 28.61, 1.65},
    {"Miaplacidus", 9.220, -69.72, 1.68},
    {"Alnilam", 5.604, -1.20, 1.70},
    {"Alnair", 22.137, -46.96, 1.74},
    {"Alnitak", 5.679, -1.94, 2.05},
    {"Alioth", 12.900, 55.96, 1.77},
    {"Mirfak", 3.405, 49.86, 1.79},
    {"Dubhe", 11.062, 61.75, 1.79},
    {"Regor", 8.159, -47.34, 1.78},
    {"Wezen", 7.140, -26.39, 1.84},
    {"Kaus Australis", 18.403, -34.38, 1.85},
    {"Avior", 8.375, -59.51, 1.86},
    {"Alkaid", 13.792, 49.31, 1.86},
    {"Sargas", 17.622, -43.00, 1.87},
    {"Menkalinan", 5.992, 44.95, 1.90},
    {"Atria", 16.811, -69.03, 1.92},
    {"Alhena", 6.629, 16.40, 1.93},
    {"Peacock", 20.428, -56.74, 1.94},
    {"Alsephina", 8.745, -54.71, 1.96},
    {"Mirzam", 6.378, -17.96, 1.98},
    {"Alphard", 9.460, -8.66, 1.98},
    {"Polaris", 2.530, 89.26, 2.02},
    {"Hamal", 2.120, 23.46, 2.00},
    {"Algieba", 10.333, 19.84, 2.61},
    {"Diphda", 0.727, -17.99, 2.04},
    {"Nunki", 18.921, -26.30, 2.02},
    {"Menkent", 14.111, -36.37, 2.06},
    {"Mirach", 1.162, 35.62, 2.06},
    {"Alpheratz", 0.140, 29.09, 2.06},
    {"Rasalhague", 17.582, 12.56, 2.08},
    {"Kochab", 14.845, 74.16, 2.08},
    {"Saiph", 5.796, -9.67, 2.06},
    {"Denebola", 11.818, 14.57, 2.14},
    {"Algol", 3.136, 40.96, 2.12},
    {"Almach", 2.065, 42.33, 2.26},
    {"Tiaki", 22.711, -46.88, 2.10},
    {"Muhlifain", 12.692, -48.96, 2.17},
    {"Aspidiske", 9.285, -59.28, 2.25},
    {"Suhail", 9.133, -43.43, 2.21},
    {"Alphecca", 15.578, 26.71, 2.23},
    {"Mintaka", 5.533, -0.30, 2.23},
    {"Sadr", 20.370, 40.26, 2.20},
    {"Eltanin", 17.943, 51.49, 2.23},
    {"Schedar", 0.675, 56.54, 2.23},
    {"Naos", 8.060, -40.00, 2.25},
    {"Caph", 0.153, 59.15, 2.27},
    {"Izar", 14.750, 27.07, 2.70},
    {"Dschubba", 16.006, -22.62, 2.32},
    {"Larawag", 16.836, -34.29, 2.29},
    {"Merak", 11.031, 56.38, 2.37},
    {"Ankaa", 0.438, -42.31, 2.39},
    {"Enif", 21.736, 9.88, 2.39},
    {"Scheat", 23.063, 28.08, 2.42},
    {"Sabik", 17.173, -15.72, 2.43},
    {"Phecda", 11.897, 53.69, 2.44},
    {"Aludra", 7.402, -29.30, 2.45},
    {"Markab", 23.079, 15.21, 2.49},
    {"Aljanah", 20.770, 33.97, 2.46},
    {"Menkar", 3.038, 4.09, 2.53},
    {"Zubeneschamali", 15.283, -9.38, 2.61},
    {"Zubenelgenubi", 14.848, -16.04, 2.75},
    {"Unukalhai", 15.738, 6.43, 2.65},
    {"Sheratan", 1.911, 20.81, 2.64},
    {"Ruchbah", 1.430, 60.24, 2.68},
    {"Gienah", 12.263, -17.54, 2.59},
    {"Acrab", 16.091, -19.81, 2.62},
    {"Kraz", 12.573, -23.40, 2.65},
    {"Mizar", 13.399, 54.93, 2.27},
    {"Alderamin", 21.310, 62.59, 2.44},
    {"Vindemiatrix", 13.036, 10.96, 2.83},
    {"Albireo", 19.512, 27.96, 3.08},
    {"Arneb", 5.545, -17.82, 2.58},
    {"Nihal", 5.471, -20.76, 2.84},
    {"Alnasl", 18.097, -30.42, 2.99},
    {"Kaus Media", 18.350, -29.83, 2.70},
    {"Kaus Borealis", 18.466, -25.42, 2.81},
    {"Ascella", 19.044, -29.88, 2.60},
    {"Megrez", 12.257, 57.03, 3.31},
    {"Thuban", 14.073, 64.38, 3.65},
    {"Rastaban", 17.507, 52.30, 2.79},
    {"Algenib", 0.220, 15.18, 2.83},
    {"Sadalmelik", 22.096, -0.32, 2.96},
    {"Sadalsuud", 21.526, -5.57, 2.91},
    {"Deneb Algedi", 21.784, -16.13, 2.87},
    {"Cor Caroli", 12.934, 38.32, 2.90},
    {"Acamar", 2.971, -40.30, 3.24},
    {"Zaurak", 3.967, -13.51, 2.95},
    {"Cursa", 5.131, -5.09, 2.79},
    {"Furud", 6.338, -30.06, 3.02},
    {"Algorab", 12.498, -16.52, 2.95},
    {"Alcyone", 3.791, 24.11, 2.87},
    {"Tarazed", 19.771, 10.61, 2.72},
    {"Markeb", 9.368, -55.01, 2.50},
    {"Alniyat", 16.353, -25.59, 2.89},
    {"Sulafat", 18.982, 32.69, 3.24},
    {"Muphrid", 13.911, 18.40, 2.68},
    {"Seginus", 14.535, 38.31, 3.03},
    {"Tianguan", 5.627, 21.14, 3.00},
    {"Mebsuta", 6.732, 25.13, 2.98},
    {"Tejat", 6.383, 22.51, 2.88},
    {"Gomeisa", 7.453, 8.29, 2.90},
    {"Zosma", 11.235, 20.52, 2.56},
    {"Cebalrai", 17.725, 4.57, 2.77},
    {"Kornephoros", 16.504, 21.49, 2.77},
    {"Fawaris", 19.750, 45.13, 2.87},
    {"Pherkad", 15.346, 71.83, 3.05},
    {"Imai", 12.252, -58.75, 2.80},
};

// The stream is a temporary that dies at the end of its statement, so the text is flushed and the
// file closed before the path is returned and a loader opens it. Opening truncates, so the same
// name can be written again in a loop. The caller removes the file.
std::string write_file(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path) << text;
  return path;
}

}  // namespace

TEST(StarNames, EveryNameIsTheCatalogueStarMeant) {
  const auto& stars = catalogue();
  std::vector<StarName> names;
  std::string error;
  ASSERT_TRUE(load_star_names(SKYCHART_NAMES, stars, names, error)) << error;
  EXPECT_GE(names.size(), 100u);
  // Used as a checklist: each known star strikes its entry off once it has been checked, so
  // whatever is left at the end is a name the table above has no data for. Together the two loops
  // make the table and the name file agree in both directions.
  std::map<std::string, uint32_t> star_of;
  for (const StarName& n : names) {
    // emplace keeps the first entry and reports false when the name is already there, so a repeat
    // fails here and is not silently dropped.
    EXPECT_TRUE(star_of.emplace(n.name, n.star).second) << n.name << " named twice";
  }
  for (const KnownStar& known : kKnownStars) {
    SCOPED_TRACE(known.name);
    const auto found = star_of.find(known.name);
    // Fatal, because the iterator is dereferenced just below. A missing name therefore ends the
    // test at the first one found.
    ASSERT_NE(found, star_of.end()) << "not in the name file";
    const Star& s = stars[found->second];
    // Only the position and the magnitude are filled in; the comparison below needs nothing more.
    const Star expected{known.ra_hours, known.dec_degrees, known.magnitude};
    // A hundredth of an hour is 0.15 degrees at the equator, so the table's stated precision fits
    // within 0.2. Position alone cannot tell the members of a close pair apart, which is why the
    // magnitude is checked as well.
    EXPECT_LT(angle_degrees(s, expected), 0.2) << "HR " << s.hr;
    EXPECT_NEAR(s.magnitude, known.magnitude, 0.15) << "HR " << s.hr;
    star_of.erase(found);
  }
  EXPECT_TRUE(star_of.empty()) << star_of.size() << " names are not checked, e.g. "
                               << (star_of.empty() ? "" : star_of.begin()->first);
  // Brightest first.
  for (size_t i = 1; i < names.size(); ++i) {
    // A smaller magnitude is a brighter star, so the values must not fall along the list. Equal
    // neighbours are allowed.
    EXPECT_LE(stars[names[i - 1].star].magnitude, stars[names[i].star].magnitude);
  }
}

TEST(ConstellationFigures, SegmentsJoinBrightStarsNearEachOther) {
  const auto& stars = catalogue();
  std::vector<Constellation> figures;
  std::string error;
  // Fatal on failure, since the checks below mean nothing without a loaded list.
  ASSERT_TRUE(load_constellations(SKYCHART_FIGURES, stars, figures, error)) << error;
  EXPECT_EQ(figures.size(), 88u) << "every constellation";
  std::set<std::string> abbreviations;
  for (const Constellation& c : figures) {
    SCOPED_TRACE(c.abbreviation);
    EXPECT_TRUE(abbreviations.insert(c.abbreviation).second) << "listed twice";
    EXPECT_EQ(c.abbreviation.size(), 3u);
    // Starts afresh for each constellation, so two figures may share a segment but one figure may
    // not draw it twice.
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (const auto& [a, b] : c.segments) {
      const double length = angle_degrees(stars[a], stars[b]);
      // Testing the angle and not a == b also catches two catalogue entries that lie almost on the
      // same spot, where the line would be too short to see.
      EXPECT_GT(length, 0.05) << "HR " << stars[a].hr << " to itself";
      EXPECT_LT(length, 40.0) << "HR " << stars[a].hr << " to HR " << stars[b].hr;
      // Figures are drawn between stars a chart of the naked-eye sky shows.
      EXPECT_LE(stars[a].magnitude, 5.5) << "HR " << stars[a].hr;
      EXPECT_LE(stars[b].magnitude, 5.5) << "HR " << stars[b].hr;
      // The smaller index goes first, so a segment written backwards counts as the same one: 7-3
      // and 3-7 both become (3, 7).
      EXPECT_TRUE(seen.insert({std::min(a, b), std::max(a, b)}).second)
          << "segment HR " << stars[a].hr << "-" << stars[b].hr << " twice";
    }
  }
}

// Figures everybody knows, by HR number: Orion's belt (Alnitak, Alnilam,
// Mintaka) and the bowl of the Big Dipper (Dubhe, Merak, Phecda, Megrez).
TEST(ConstellationFigures, WellKnownFiguresAreThere) {
  const auto& stars = catalogue();
  std::vector<Constellation> figures;
  std::string error;
  ASSERT_TRUE(load_constellations(SKYCHART_FIGURES, stars, figures, error)) << error;
  // Segments hold indices into the catalogue, so each end is turned back into its HR number before
  // comparing. Either direction matches, because the order of the ends has no meaning for a drawn
  // line.
  const auto has_segment = [&](const char* abbreviation, int32_t hr_a, int32_t hr_b) {
    for (const Constellation& c : figures) {
      if (c.abbreviation != abbreviation) continue;
      for (const auto& [a, b] : c.segments) {
        if ((stars[a].hr == hr_a && stars[b].hr == hr_b) ||
            (stars[a].hr == hr_b && stars[b].hr == hr_a)) {
          return true;
        }
      }
    }
    return false;
  };
  // The four UMa segments go 4301, 4295, 4554, 4660 and back to 4301, so the bowl has to be closed
  // and not merely joined in a row.
  const struct {
    const char* abbreviation;
    int32_t a, b;
  } segments[] = {{"Ori", 1948, 1903}, {"Ori", 1903, 1852}, {"UMa", 4301, 4295},
                  {"UMa", 4295, 4554}, {"UMa", 4554, 4660}, {"UMa", 4660, 4301},
                  {"Cas", 21, 168},    {"Cru", 4730, 4763}};
  for (const auto& s : segments) {
    EXPECT_TRUE(has_segment(s.abbreviation, s.a, s.b))
        << s.abbreviation << " " << s.a << "-" << s.b;
  }
}

TEST(ConstellationFigures, RefusesADamagedLineAndNamesIt) {
  // A catalogue of three stars with HR numbers 10, 20 and 30 at indices 0, 1 and 2, so that the
  // expected results can be worked out by hand.
  const std::vector<Star> stars = {{1.0, 2.0, 3.0, 10}, {1.5, 2.5, 3.5, 20}, {2.0, 3.0, 4.0, 30}};
  // In order: one star without a partner, an odd count, a number not in the catalogue, a number
  // with trailing junk, no stars at all, no name either, and a 0 inside an otherwise even list.
  const char* bad[] = {"Abc Name 10",        "Abc Name 10 20 30", "Abc Name 10 99",
                       "Abc Name 10 2x",     "Abc Name",          "Abc",
                       "Abc Name 10 20 0 10"};
  for (const char* line : bad) {
    // The damaged line comes third, after a comment and a valid figure. The loader has thus
    // already accepted something when it fails, and the line number it reports has to count the
    // comment line.
    const std::string path = write_file(
        "skychart_bad_figures.txt", std::string("# header\nAbc Good 10 20  20 30\n") + line + "\n");
    // One placeholder entry makes a change visible: clearing the list would leave 0 entries and
    // appending the valid figure would leave 2.
    std::vector<Constellation> figures(1);
    std::string error;
    EXPECT_FALSE(load_constellations(path, stars, figures, error)) << line;
    // The colons on both sides keep another number that contains a 3, such as 13, from matching.
    EXPECT_NE(error.find(":3:"), std::string::npos) << line << " -> " << error;
    EXPECT_EQ(figures.size(), 1u) << "a failed load must leave the list alone";
    std::remove(path.c_str());
  }
  // Underscores stand for spaces in the name, as fields are split at blanks. The long abbreviation
  // loads too, so the three-letter rule is held by the test of the real figures and not by the
  // loader.
  const std::string good =
      write_file("skychart_good_figures.txt", "Ursa_Minor_Test Ursa_Minor 30 10\n");
  std::vector<Constellation> figures;
  std::string error;
  ASSERT_TRUE(load_constellations(good, stars, figures, error)) << error;
  ASSERT_EQ(figures.size(), 1u);
  EXPECT_EQ(figures[0].name, "Ursa Minor");
  ASSERT_EQ(figures[0].segments.size(), 1u);
  // HR 30 is index 2 and HR 10 is index 0. The pair keeps the order of the file and is not sorted.
  EXPECT_EQ(figures[0].segments[0], std::make_pair(2u, 0u));
  std::remove(good.c_str());
}

TEST(StarNames, RefusesAnUnknownStarOrAMissingName) {
  const std::vector<Star> stars = {{1.0, 2.0, 3.0, 10}, {1.5, 2.5, 1.5, 20}};
  // A number not in the catalogue, a number with no name after it, a word in place of the number,
  // and a negative number.
  for (const char* line : {"99 Nowhere", "20", "x Name", "-20 Name"}) {
    const std::string path =
        write_file("skychart_bad_names.txt", std::string("10 Fine Star\n") + line + "\n");
    std::vector<StarName> names;
    std::string error;
    EXPECT_FALSE(load_star_names(path, stars, names, error)) << line;
    EXPECT_NE(error.find(":2:"), std::string::npos) << line << " -> " << error;
    std::remove(path.c_str());
  }
  // The fainter star, magnitude 3.0, is written first and the one of 1.5 second, so the expected
  // order can only come from the loader sorting by brightness. The blanks after the first name
  // must be trimmed while the one inside it stays.
  const std::string path = write_file("skychart_names.txt", "10 Fainter One  \n20 Brighter\n");
  std::vector<StarName> names;
  std::string error;
  ASSERT_TRUE(load_star_names(path, stars, names, error)) << error;
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].name, "Brighter");
  EXPECT_EQ(names[1].name, "Fainter One");
  std::remove(path.c_str());
}
