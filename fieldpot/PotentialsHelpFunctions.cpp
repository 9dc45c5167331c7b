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

using IndexCol = arma::Col<unsigned long long>;

bool anyOutside(const IndexCol& indices, arma::uword extent) { return arma::any(indices >= extent); }

// A family that cannot give a column (lengths that differ, or n > 1 and
// m > 1) ends in an error whatever its entries. This raises the one that the
// four-corner computation would raise first, without its corner matrices of
// n x m entries, which could be far larger than A and the index columns
// together: Armadillo raises each error itself, on a selection, a sum or a
// conversion no larger than its message needs.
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

arma::Col<double> accumLookUpLines(const arma::Mat<long long>& A, IndexCol& r0, IndexCol& r1, IndexCol& c0,
                                   IndexCol& c1) {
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

namespace {

// Offset of a ray from its interval origin, as an unsigned index: differences
// wrap as two's complement, so a ray before the origin fails the bounds test.
arma::uword rayOffset(int ray, long long origin) {
  return static_cast<arma::uword>(ray) - static_cast<arma::uword>(origin);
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
  std::cout << "ERROR: the vpnum shoud be 1 or 2" << std::endl;
  return 1;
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
