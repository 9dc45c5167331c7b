/*
 * Checks a tblr vector, a single layout, and the whole search space a record presents, returning a
 * worded problem or nothing. tblrProblem checks the entry count, then each entry against the
 * usable range of its own vanishing point (table rows for the first four entries, table columns
 * for the last four), then reversed intervals, then whether any proper layout exists.
 * searchSpaceProblem first checks that the tables agree in shape. It then runs tblrProblem with
 * that shape, and checks each derived-ray cube's slices, its shape against the interval lengths,
 * and its entries. properLayoutCount multiplies the top/bottom pair count by the left/right pair
 * count.
 */
#include "geometry/Tblr.h"

#include <algorithm>
#include <limits>

namespace fieldpot {

namespace {

// Indexed by entry 0..7 in tblr order, so a message can name the entry that is out of range.
constexpr const char* kEntryNames[8] = {"first top ray",   "last top ray",   "first bottom ray", "last bottom ray",
                                        "first left ray",  "last left ray",  "first right ray",  "last right ray"};

// Pairs first < second with first in [a0, a1] and second in [b0, b1].
double orderedPairs(long long a0, long long a1, long long b0, long long b1) {
  double pairs = 0.0;
  for (long long first = a0; first <= a1; ++first) {
    // The valid seconds for one first run from max(b0, first + 1) to b1, a count clamped at 0.
    // With a = 2..3 and b = 3..4: first 2 gives 3..4, which is 2 pairs, and first 3 gives 4..4,
    // which is 1 pair, for 3 in all. The loop runs once per position of the first interval.
    pairs += static_cast<double>(std::max(0LL, b1 - std::max(b0, first + 1) + 1));
  }
  return pairs;
}

// The potentials see positions as ints.
long long lastUsable(long long rays) {
  // Clamps the usable range so that a position passed on as an int cannot overflow. For example,
  // 200 rays give 199.
  return std::min<long long>(lastUsableRay(rays), std::numeric_limits<int>::max());
}

std::string usableRange(long long rays) {
  // For 200 rays this gives "2..199", the text the messages quote.
  return std::to_string(kFirstUsableRay) + ".." + std::to_string(lastUsable(rays));
}

std::string shapeText(arma::uword rows, arma::uword cols) {
  return "(" + std::to_string(rows) + ", " + std::to_string(cols) + ")";
}

}  // namespace

long long intervalLength(const arma::Col<long long>& tblr, int interval) {
  // Interval k is held in entries 2k and 2k + 1. For example, (5, 7) gives 3 and (7, 5) gives -1.
  // The vector needs at least 2k + 2 entries.
  return tblr(2 * interval + 1) - tblr(2 * interval) + 1;
}

bool isOneLayout(const arma::Col<long long>& tblr) {
  return tblr(0) == tblr(1) && tblr(2) == tblr(3) && tblr(4) == tblr(5) && tblr(6) == tblr(7);
}

// Some top is below some bottom exactly when the smallest top, entry 0, is below the largest
// bottom, entry 3; entries 4 and 7 play the same role for left and right. This reading holds only
// when no interval is reversed.
bool holdsProperLayout(const arma::Col<long long>& tblr) { return tblr(0) < tblr(3) && tblr(4) < tblr(7); }

double properLayoutCount(const arma::Col<long long>& tblr) {
  // The product holds because the top/bottom choice and the left/right choice are made
  // independently.
  return orderedPairs(tblr(0), tblr(1), tblr(2), tblr(3)) * orderedPairs(tblr(4), tblr(5), tblr(6), tblr(7));
}

std::optional<std::string> tblrProblem(const arma::Col<long long>& tblr, long long rows, long long cols) {
  // This check comes first because every later index assumes 8 entries.
  if (tblr.n_elem != 8) return "expected 8 entries, got " + std::to_string(tblr.n_elem);
  for (arma::uword i = 0; i < 8; ++i) {
    // Entries 0..3 (top and bottom) are rays of the first vanishing point and are bounded by the
    // rows; entries 4..7 are bounded by the columns.
    const long long rays = i < 4 ? rows : cols;
    if (tblr(i) < kFirstUsableRay || tblr(i) > lastUsable(rays)) {
      return "entry " + std::to_string(i) + " (" + kEntryNames[i] + ") is " + std::to_string(tblr(i)) +
             ", outside the usable positions " + usableRange(rays);
    }
  }
  for (int interval = 0; interval < 4; ++interval) {
    if (intervalLength(tblr, interval) < 1) {
      return std::string("the ") + kIntervalNames[interval] + " interval " + std::to_string(tblr(2 * interval)) +
             ".." + std::to_string(tblr(2 * interval + 1)) + " is reversed";
    }
  }
  // Runs only after every interval is known not to be reversed, which holdsProperLayout's min/max
  // reading needs.
  if (!holdsProperLayout(tblr)) return std::string("holds no layout with top < bottom and left < right");
  return std::nullopt;
}

std::optional<std::string> layoutProblem(const arma::Col<long long>& layout) {
  if (layout.n_elem != 8) return "expected 8 entries, got " + std::to_string(layout.n_elem);
  for (int interval = 0; interval < 4; ++interval) {
    if (intervalLength(layout, interval) != 1) {
      return std::string("not a layout: the ") + kIntervalNames[interval] + " interval " +
             std::to_string(layout(2 * interval)) + ".." + std::to_string(layout(2 * interval + 1)) +
             " holds more than one position";
    }
  }
  return std::nullopt;
}

std::optional<SpaceProblem> searchSpaceProblem(const SearchSpaceView& view) {
  // The first table sets the reference shape. The loop below also compares it with itself, which
  // always agrees.
  const arma::Mat<long long>& first = *view.tables[0].second;
  if (first.is_empty()) {
    return SpaceProblem{view.tables[0].first, "empty, shape " + shapeText(first.n_rows, first.n_cols)};
  }
  for (const auto& [name, table] : view.tables) {
    if (table->n_rows != first.n_rows || table->n_cols != first.n_cols) {
      return SpaceProblem{name, "shape " + shapeText(table->n_rows, table->n_cols) + " disagrees with " +
                                    view.tables[0].first + " " + shapeText(first.n_rows, first.n_cols)};
    }
  }
  // extent[0] counts the first vanishing point's rays and extent[1] the second's.
  const long long extent[2] = {static_cast<long long>(first.n_rows), static_cast<long long>(first.n_cols)};
  const arma::Col<long long>& tblr = *view.tblr;
  // A problem found here is reported under the name initial_tblr.
  if (auto problem = tblrProblem(tblr, extent[0], extent[1])) return SpaceProblem{"initial_tblr", *problem};

  for (std::size_t c = 0; c < kCubeKinds.size(); ++c) {
    const CubeKind& kind = kCubeKinds[c];
    const arma::Cube<long long>& cube = *view.cubes[c];
    // Slices are checked before the shape, so a cube with both wrong is reported for its slices.
    if (cube.n_slices != kind.slices) {
      return SpaceProblem{kind.name, "expected " + std::to_string(kind.slices) + " slices, got " +
                                         std::to_string(cube.n_slices)};
    }
    const int interval = kind.firstInterval;
    const long long rows = intervalLength(tblr, interval);
    // A cube's rows follow its first interval and its columns the next one. For hor_ray_pos
    // (interval 0), a top of 10..12 and a bottom of 50..53 require a 3 x 4 x 4 cube.
    const long long cols = intervalLength(tblr, interval + 1);
    if (static_cast<long long>(cube.n_rows) != rows || static_cast<long long>(cube.n_cols) != cols) {
      return SpaceProblem{kind.name, "shape (" + std::to_string(cube.n_rows) + ", " + std::to_string(cube.n_cols) +
                                         ", " + std::to_string(cube.n_slices) + ") does not fit initial_tblr, whose " +
                                         kIntervalNames[interval] + " and " + kIntervalNames[interval + 1] +
                                         " intervals hold " + std::to_string(rows) + " and " + std::to_string(cols) +
                                         " positions"};
    }
    // interval / 2 maps 0 to rows and 2 to columns, so entries are bounded by the ray count of the
    // same vanishing point.
    const long long rays = extent[interval / 2];
    // One pass in memory order finds whether any entry is bad (every search
    // starts with this check); the report names the first in (i, j, k) order.
    const long long last = lastUsable(rays);
    bool bad = false;
    // 0 means no derived ray and is accepted. The pass has no early exit, so it costs the same
    // whether or not an entry is bad.
    for (const long long position : cube) bad |= position != 0 && (position < kFirstUsableRay || position > last);
    if (!bad) continue;
    // This slower pass runs only when the first pass found a bad entry. The loops put k innermost,
    // so the entry reported is the first bad one in (i, j, k) order rather than in Armadillo's
    // column-major memory order.
    for (arma::uword i = 0; i < cube.n_rows; ++i)
      for (arma::uword j = 0; j < cube.n_cols; ++j)
        for (arma::uword k = 0; k < cube.n_slices; ++k) {
          const long long position = cube(i, j, k);
          if (position != 0 && (position < kFirstUsableRay || position > lastUsable(rays))) {
            return SpaceProblem{kind.name, "entry " + std::to_string(position) + " at [" + std::to_string(i) + ", " +
                                               std::to_string(j) + ", " + std::to_string(k) +
                                               "] is no usable ray position (0 for none, else " + usableRange(rays) +
                                               ")"};
          }
        }
  }
  return std::nullopt;
}

}  // namespace fieldpot
