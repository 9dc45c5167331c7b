/*
 * Builds the outer and inner rectangle counts of a layout set from a tblr vector by reading four
 * entries each, truncating them with toRayPos and passing them to accumLookUp.
 */
#include "fieldpot/SetRectangles.h"

#include "fieldpot/PotentialsHelpFunctions.h"

int outerCount(const arma::Mat<long long>& A, arma::Col<long long>& rays) {
  const int colEnd = toRayPos(rays(7));
  const int colStart = toRayPos(rays(4));
  const int rowEnd = toRayPos(rays(3));
  const int rowStart = toRayPos(rays(0));
  return accumLookUp(A, rowStart, rowEnd, colStart, colEnd);
}

int innerCount(const arma::Mat<long long>& A, arma::Col<long long>& rays) {
  const int colEnd = toRayPos(rays(6));
  const int colStart = toRayPos(rays(5));
  const int rowEnd = toRayPos(rays(2));
  const int rowStart = toRayPos(rays(1));
  return accumLookUp(A, rowStart, rowEnd, colStart, colEnd);
}

arma::uword lastIndex(arma::uword count) {
  // Example: count 0 becomes int 0, then 0 - 1 = -1, and converting -1 to uword wraps to its
  // largest value.
  return static_cast<arma::uword>(static_cast<long long>(static_cast<int>(count)) - 1);
}
