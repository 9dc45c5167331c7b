/*
 * Builds synthetic records for tests and the brute-force sums that check the library's lookups.
 * Random cell grids become inclusive prefix-sum tables, and cellSum and signedCellSum recount any
 * rectangle directly from the cells. Ray-position cubes come from a function that places each
 * derived ray at a fixed fraction of the way between two boundary rays. randomRecord ties these
 * together: eight tables from consecutive seeds, the tblr vector, and four cubes whose p and q
 * ranges are read from pairs of entries of space.
 */
#include "tests/support/Records.h"

#include <cmath>
#include <random>
#include <utility>

namespace fieldpot::testsupport {

arma::Mat<long long> prefixSums(const Cells& cells) {
  arma::Mat<long long> acc(cells.n_rows, cells.n_cols, arma::fill::zeros);
  for (arma::uword i = 0; i < cells.n_rows; ++i) {
    for (arma::uword j = 0; j < cells.n_cols; ++j) {
      long long s = cells(i, j);
      if (i > 0) s += acc(i - 1, j);
      if (j > 0) s += acc(i, j - 1);
      // The block above and to the left is in both neighbours, so it is taken out once: with every
      // cell 1, acc(1,1) = 1 + 2 + 2 - 1 = 4.
      if (i > 0 && j > 0) s -= acc(i - 1, j - 1);
      acc(i, j) = s;
    }
  }
  return acc;
}

long long cellSum(const Cells& cells, long long r0, long long r1, long long c0, long long c1) {
  long long s = 0;
  // When r0 >= r1 or c0 >= c1 the loops never run and the sum stays 0.
  for (long long i = r0; i < r1; ++i) {
    for (long long j = c0; j < c1; ++j) {
      s += cells(static_cast<arma::uword>(i), static_cast<arma::uword>(j));
    }
  }
  return s;
}

long long signedCellSum(const Cells& cells, long long r0, long long r1, long long c0, long long c1) {
  long long sign = 1;
  // Each reversed axis is swapped and flips the sign, so reversing both axes gives a positive sum:
  // (3, 1, 0, 2) becomes minus the sum of rows 1..2 and columns 0..1.
  if (r0 > r1) {
    std::swap(r0, r1);
    sign = -sign;
  }
  if (c0 > c1) {
    std::swap(c0, c1);
    sign = -sign;
  }
  return sign * cellSum(cells, r0, r1, c0, c1);
}

Cells randomCells(arma::uword rows, arma::uword cols, unsigned seed, long long maxCount) {
  std::mt19937 gen(seed);
  // Both ends are inclusive, so counts run from 0 through maxCount.
  std::uniform_int_distribution<long long> count(0, maxCount);
  Cells cells(rows, cols, arma::fill::zeros);
  // Starting at 1 leaves row 0 and column 0 as the zeros from the fill.
  for (arma::uword i = 1; i < rows; ++i) {
    for (arma::uword j = 1; j < cols; ++j) {
      cells(i, j) = count(gen);
    }
  }
  return cells;
}

PositionFn between(std::vector<double> fractions) {
  return [fractions = std::move(fractions)](long long p, long long q, int k) {
    const double from = static_cast<double>(p);
    const double to = static_cast<double>(q);
    // k is 1-based, and at() throws std::out_of_range for any k outside 1..fractions.size().
    // Example: p = 10, q = 20, f = 0.35 gives 13.5, which llround rounds away from zero to 14.
    return std::llround(from + fractions.at(static_cast<std::size_t>(k - 1)) * (to - from));
  };
}

std::vector<double> evenFractions(arma::uword count) {
  std::vector<double> fractions;
  for (arma::uword k = 1; k <= count; ++k) {
    // count 3 gives 0.25, 0.5 and 0.75; count 0 gives an empty vector.
    fractions.push_back(static_cast<double>(k) / static_cast<double>(count + 1));
  }
  return fractions;
}

arma::Cube<long long> positionCube(const PositionFn& position, long long pFirst, long long pLast, long long qFirst,
                                   long long qLast, arma::uword slices) {
  // Needs pLast >= pFirst and qLast >= qFirst, or the size cast wraps to a huge value.
  arma::Cube<long long> cube(static_cast<arma::uword>(pLast - pFirst + 1), static_cast<arma::uword>(qLast - qFirst + 1),
                             slices);
  for (arma::uword s = 0; s < slices; ++s)
    for (long long p = pFirst; p <= pLast; ++p)
      for (long long q = qFirst; q <= qLast; ++q)
        cube(static_cast<arma::uword>(p - pFirst), static_cast<arma::uword>(q - qFirst), s) =
            position(p, q, static_cast<int>(s) + 1);
  return cube;
}

DerivedFractions fieldFractions() {
  return {{0.2, 0.35, 0.65, 0.8},
          {0.05, 0.15, 0.5, 0.85, 0.95},
          {0.36, 0.4, 0.6, 0.64},
          {0.17, 0.19, 0.41, 0.44, 0.56, 0.59, 0.81, 0.83}};
}

ImageFeat randomRecord(unsigned seed, arma::uword n, const arma::Col<long long>& space,
                       const DerivedFractions& fractions) {
  ImageFeat feat;
  unsigned s = seed;
  // s++ hands the tables seeds seed, seed + 1, ... in the order listed.
  for (arma::Mat<long long>* table :
       {&feat.GetGrassAccum(), &feat.GetNonGrassAccum(), &feat.GetVpHorLinesAccum(), &feat.GetVpVerLinesAccum(),
        &feat.GetEllipsisAccum(), &feat.GetCircleAccum(), &feat.GetFieldAccum(), &feat.GetNonFieldAccum()}) {
    *table = prefixSums(randomCells(n, n, s++));
  }
  feat.GetInitialTblr() = space;
  const auto firstVp = [&](const std::vector<double>& f) {
    // The first vanishing point takes p from space(0)..space(1) and q from space(2)..space(3);
    // space needs at least eight entries.
    return positionCube(between(f), space(0), space(1), space(2), space(3), f.size());
  };
  const auto secondVp = [&](const std::vector<double>& f) {
    return positionCube(between(f), space(4), space(5), space(6), space(7), f.size());
  };
  // Each cube has one slice per fraction, so the slice counts follow the lengths of the
  // DerivedFractions vectors.
  feat.GetHorRayPos() = firstVp(fractions.hor);
  feat.GetVerRayPos() = secondVp(fractions.ver);
  feat.GetHorRayPosEllipsis() = firstVp(fractions.horEllipsis);
  feat.GetVerRayPosEllipsis() = secondVp(fractions.verEllipsis);
  return feat;
}

}  // namespace fieldpot::testsupport
