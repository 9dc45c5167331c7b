#pragma once

#include <armadillo>
#include <array>
#include <optional>
#include <string>

namespace fieldpot {

// The tblr vector: a set of layouts as four closed intervals of ray positions,
// (top first, top last, bottom first, bottom last, left first, left last,
// right first, right last). Top and bottom are rays of the first vanishing
// point, left and right of the second. A layout is a set whose intervals each
// hold one position: (t, t, b, b, l, l, r, r).
//
// Ray positions are 1-based; with n rays per vanishing point a record's tables
// are n x n and a layout (t, b, l, r) covers cell rows t .. b - 1 and columns
// l .. r - 1. The usable positions are 2 .. n - 1: the lines potential reads
// the cell on each side of a candidate ray, so both must exist.

constexpr const char* kIntervalNames[4] = {"top", "bottom", "left", "right"};

constexpr long long kFirstUsableRay = 2;
constexpr long long lastUsableRay(long long rays) { return rays - 1; }

// Positions in interval 0..3 (top, bottom, left, right); 0 or less when it is
// reversed.
long long intervalLength(const arma::Col<long long>& tblr, int interval);

// Whether every interval holds exactly one position.
bool isOneLayout(const arma::Col<long long>& tblr);

// Whether the set holds at least one layout with top < bottom and left <
// right.
bool holdsProperLayout(const arma::Col<long long>& tblr);

// The same two for a tblr vector held in place, as the search's nodes hold it.
inline bool isOneLayout(const std::array<long long, 8>& t) {
  return t[0] == t[1] && t[2] == t[3] && t[4] == t[5] && t[6] == t[7];
}
inline bool holdsProperLayout(const std::array<long long, 8>& t) { return t[0] < t[3] && t[4] < t[7]; }

// The number of such proper layouts: what an exhaustive search scores. A
// double, as the count can pass 64 bits.
double properLayoutCount(const arma::Col<long long>& tblr);

// Why `tblr` cannot be searched over tables of rows x cols cells (ray
// positions 1..rows for top and bottom, 1..cols for left and right), or
// nothing: it needs 8 entries, each a usable position, no reversed interval
// and at least one proper layout. Worded to follow "<where>: ", e.g.
//   entry 3 (last bottom ray) is 205, outside the usable positions 2..199
std::optional<std::string> tblrProblem(const arma::Col<long long>& tblr, long long rows, long long cols);

// Why `layout` is not one layout (8 entries, one position per interval), or
// nothing.
std::optional<std::string> layoutProblem(const arma::Col<long long>& layout);

// The derived-ray cubes of a record, in the record's order: name, slices, and
// the first of the two intervals that index it (0: top and bottom, 2: left
// and right). Entry (i, j, k) is slice k's derived ray for the pair of rays
// (tblr[2m] + i, tblr[2m + 2] + j).
struct CubeKind {
  const char* name;
  arma::uword slices;
  int firstInterval;
};
constexpr std::array<CubeKind, 4> kCubeKinds{{
    {"hor_ray_pos", 4, 0},
    {"ver_ray_pos", 5, 2},
    {"hor_ray_pos_ellipsis", 4, 0},
    {"ver_ray_pos_ellipsis", 8, 2},
}};

// What the potentials read of a record, seen without the record type: the
// names and tables (all of one shape), the initial tblr vector and the four
// cubes in kCubeKinds' order.
struct SearchSpaceView {
  std::array<std::pair<const char*, const arma::Mat<long long>*>, 8> tables;
  const arma::Col<long long>* tblr;
  std::array<const arma::Cube<long long>*, 4> cubes;
};

// A problem and the dataset it is in.
struct SpaceProblem {
  std::string dataset;
  std::string problem;
};

// Why the potentials could not read every set of the view's initial tblr
// vector, or nothing: tables empty or of different shapes, tblrProblem, a
// cube whose slices or shape do not fit the initial tblr vector, or a cube
// entry other than 0 (none) or a usable position.
std::optional<SpaceProblem> searchSpaceProblem(const SearchSpaceView& view);

}  // namespace fieldpot
