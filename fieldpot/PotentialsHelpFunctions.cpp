#include "fieldpot/PotentialsHelpFunctions.h"

#include <cstdint>
#include <iostream>

namespace {

// Accumulator index of a ray-position bound, formed in 64 bits so that p - 1
// cannot overflow; a position of 0 or below becomes a huge index that fails
// Armadillo's bounds test.
arma::uword cornerIndex(int p) { return static_cast<arma::uword>(static_cast<long long>(p) - 1); }

// The same table seen as unsigned 64-bit values (no copy), so that the
// four-corner sums wrap as two's complement instead of overflowing.
const arma::Mat<unsigned long long> unsignedView(const arma::Mat<long long>& A) {
  auto* mem = reinterpret_cast<unsigned long long*>(const_cast<long long*>(A.memptr()));
  return arma::Mat<unsigned long long>(mem, A.n_rows, A.n_cols, false, true);
}

}  // namespace

int accumLookUp(const arma::Mat<long long>& A, int r0, int r1, int c0, int c1) {
  if (r0 >= r1 || c0 >= c1) {
    return 0;
  }
  const std::uint64_t high = static_cast<std::uint64_t>(A(cornerIndex(r1), cornerIndex(c1)));
  const std::uint64_t low = static_cast<std::uint64_t>(A(cornerIndex(r0), cornerIndex(c0)));
  const std::uint64_t left = static_cast<std::uint64_t>(A(cornerIndex(r1), cornerIndex(c0)));
  const std::uint64_t top = static_cast<std::uint64_t>(A(cornerIndex(r0), cornerIndex(c1)));
  return static_cast<int>(static_cast<std::uint32_t>(high + low - left - top));
}

namespace {

using IndexCol = arma::Col<unsigned long long>;

// ((P + Q) - R) - S for one rectangle, wrapping in 64 bits; P, R on the low
// row and Q, S on the high one.
inline double fourCorners(long long p, long long q, long long r, long long s) {
  const std::uint64_t sum = static_cast<std::uint64_t>(p) + static_cast<std::uint64_t>(q) -
                            static_cast<std::uint64_t>(r) - static_cast<std::uint64_t>(s);
  return static_cast<double>(static_cast<long long>(sum));
}

bool anyOutside(const IndexCol& indices, arma::uword extent) { return arma::any(indices >= extent); }

// A family that cannot give a column (lengths that differ, or n > 1 and
// m > 1) ends in an error whatever its entries. This raises the one that the
// expressions would raise first, without their corner matrices of n x m
// entries, which could be far larger than A and the index columns together:
// Armadillo raises each error itself, on a selection, a sum or a conversion
// no larger than its message needs.
arma::Col<double> refuseFamily(const arma::Mat<unsigned long long>& U, const IndexCol& rows0,
                               const IndexCol& rows1, const IndexCol& cols0, const IndexCol& cols1) {
  // The corner selections test every column index, and every row index once
  // there is a column to select.
  const bool anyColumn = !cols0.is_empty() || !cols1.is_empty();
  if (anyOutside(cols0, U.n_cols) || anyOutside(cols1, U.n_cols) ||
      (anyColumn && (anyOutside(rows0, U.n_rows) || anyOutside(rows1, U.n_rows)))) {
    const IndexCol outsideRow{U.n_rows};
    const IndexCol outsideCol{U.n_cols};
    arma::Mat<unsigned long long> corner;
    corner = U(outsideRow, outsideCol);
  }
  // The first sum compares the shapes of two corners; generated zeros carry
  // a shape without memory.
  static_cast<void>(arma::zeros<arma::Mat<unsigned long long>>(rows0.n_elem, cols0.n_elem) +
                    arma::zeros<arma::Mat<unsigned long long>>(rows1.n_elem, cols1.n_elem));
  // Equal shapes with n > 1 and m > 1: the totals are not a vector.
  return arma::conv_to<arma::Col<double>>::from(arma::Mat<long long>(2, 2, arma::fill::zeros));
}

// The family as whole-matrix expressions: slow, but it fails exactly as the
// matrix library does (index errors before size errors).
arma::Col<double> familyByExpressions(const arma::Mat<long long>& A, const IndexCol& r0, const IndexCol& r1,
                                      const IndexCol& c0, const IndexCol& c1) {
  const IndexCol rows0 = r0 - 1;
  const IndexCol rows1 = r1 - 1;
  const IndexCol cols0 = c0 - 1;
  const IndexCol cols1 = c1 - 1;

  const arma::Mat<unsigned long long> U = unsignedView(A);
  const bool givesColumn = rows0.n_elem == rows1.n_elem && cols0.n_elem == cols1.n_elem &&
                           (rows0.n_elem <= 1 || cols0.n_elem <= 1);
  if (!givesColumn) {
    return refuseFamily(U, rows0, rows1, cols0, cols1);
  }

  // The corners are assigned, not initialised: Armadillo fills a matrix built
  // from a selection inside its constructor, so a bounds error there would
  // lose the memory already taken for it (more than 16 entries).
  arma::Mat<unsigned long long> P, Q, R, S;
  P = U(rows0, cols0);
  Q = U(rows1, cols1);
  R = U(rows0, cols1);
  S = U(rows1, cols0);

  const arma::Mat<unsigned long long> wrapped = ((P + Q) - R) - S;
  const arma::Mat<long long> totals = arma::conv_to<arma::Mat<long long>>::from(wrapped);
  return arma::conv_to<arma::Col<double>>::from(totals);
}

// The totals of a non-empty family straight from A, one rectangle at a time,
// reading the same entries as the matrix expressions and giving the same
// values. Returns false for an empty family, whose quirks the expressions
// keep, and, with totals partly written, at the first size or index that
// the expressions would refuse.
bool familyByLoop(arma::Col<double>& totals, const arma::Mat<long long>& A, const IndexCol& r0,
                  const IndexCol& r1, const IndexCol& c0, const IndexCol& c1) {
  const arma::uword n = r0.n_elem;
  const arma::uword m = c0.n_elem;
  if (r1.n_elem != n || c1.n_elem != m || n == 0 || m == 0 || (n > 1 && m > 1)) return false;
  // One family has a single entry, so element (i, j) of the n x m result
  // sits at i + j.
  totals.set_size(n * m);
  if (n == 1) {
    const arma::uword low = r0(0) - 1;
    const arma::uword high = r1(0) - 1;
    if (low >= A.n_rows || high >= A.n_rows) return false;
    for (arma::uword j = 0; j < m; ++j) {
      const arma::uword start = c0(j) - 1;
      const arma::uword end = c1(j) - 1;
      if (start >= A.n_cols || end >= A.n_cols) return false;
      totals(j) = fourCorners(A(low, start), A(high, end), A(low, end), A(high, start));
    }
  } else {
    const arma::uword start = c0(0) - 1;
    const arma::uword end = c1(0) - 1;
    if (start >= A.n_cols || end >= A.n_cols) return false;
    for (arma::uword i = 0; i < n; ++i) {
      const arma::uword low = r0(i) - 1;
      const arma::uword high = r1(i) - 1;
      if (low >= A.n_rows || high >= A.n_rows) return false;
      totals(i) = fourCorners(A(low, start), A(high, end), A(low, end), A(high, start));
    }
  }
  return true;
}

}  // namespace

// Nearly every family the lines potential asks for fits A, and the loop
// saves the ten or so temporaries of the expressions. Any other family takes
// the expressions, which fail as the matrix library does.
void accumLookUpLines(arma::Col<double>& totals, const arma::Mat<long long>& A,
                      arma::Col<unsigned long long>& r0, arma::Col<unsigned long long>& r1,
                      arma::Col<unsigned long long>& c0, arma::Col<unsigned long long>& c1) {
  if (!familyByLoop(totals, A, r0, r1, c0, c1)) {
    totals = familyByExpressions(A, r0, r1, c0, c1);
  }
}

arma::Col<double> accumLookUpLines(const arma::Mat<long long>& A,
                                   arma::Col<unsigned long long>& r0,
                                   arma::Col<unsigned long long>& r1,
                                   arma::Col<unsigned long long>& c0,
                                   arma::Col<unsigned long long>& c1) {
  arma::Col<double> totals;
  accumLookUpLines(totals, A, r0, r1, c0, c1);
  return totals;
}

namespace {

// Offset of a ray from its interval origin, as an unsigned index: differences
// wrap as two's complement, so a ray before the origin fails the bounds test.
arma::uword rayOffset(int ray, long long origin) {
  return static_cast<arma::uword>(ray) - static_cast<arma::uword>(origin);
}

// Out of line and marked cold: the lookups run dozens of times per node, and
// without the stream code in them they need no stack frame.
[[gnu::cold, gnu::noinline]] long long wrongSliceCount() {
  std::cout << "ERROR: the vpnum shoud be 1 or 2" << std::endl;
  return 1;
}

long long rayPosLookUp(const arma::Cube<long long>& cube, int p, int q,
                       const arma::Col<long long>& tblr, int k, arma::uword secondVpSlices) {
  const arma::uword slice = static_cast<arma::uword>(static_cast<long long>(k) - 1);
  if (cube.n_slices == 4) {
    const long long colOrigin = tblr(2);
    const long long rowOrigin = tblr(0);
    return cube(rayOffset(p, rowOrigin), rayOffset(q, colOrigin), slice);
  }
  if (cube.n_slices == secondVpSlices) {
    const long long colOrigin = tblr(6);
    const long long rowOrigin = tblr(4);
    return cube(rayOffset(p, rowOrigin), rayOffset(q, colOrigin), slice);
  }
  return wrongSliceCount();
}

}  // namespace

long long getRayPosFromCR(const arma::Cube<long long>& cube, int p, int q,
                          const arma::Col<long long>& tblr, int k) {
  return rayPosLookUp(cube, p, q, tblr, k, 5);
}

long long getRayPosFromCrEllipsis(const arma::Cube<long long>& cube, int p, int q,
                                  const arma::Col<long long>& tblr, int k) {
  return rayPosLookUp(cube, p, q, tblr, k, 8);
}
