#pragma once

#include <armadillo>

// Everything the potentials and the loss know about one image, filled once by
// the caller and only read by the library.
//
// Accumulators are inclusive 2-D prefix sums over the grid of ray cells: entry
// (i, j) is the sum of cells in rows 0..i and columns 0..j, so the last entry
// is the grand total. Rows are indexed by rays of the first vanishing point
// (top/bottom), columns by rays of the second (left/right). As a rectangle
// bound, ray position p stands for row or column p - 1 (see accumLookUp).
//
// Ray-position cubes hold derived ray positions for a pair of boundary rays,
// indexed from the first positions of the initial tblr vector; their slice
// count tells which vanishing point they belong to (4: first; 5 or 8: second).
//
// Every accessor returns a non-const reference to the member; none copies or
// checks anything. Fill the record through them:
//   feat.GetGrassAccum() = prefixSums;
class ImageFeat {
public:
  arma::Mat<long long>& GetGrassAccum() { return grassAccum_; }
  arma::Mat<long long>& GetNonGrassAccum() { return nonGrassAccum_; }

  // 8 entries: [first, last] of the top, bottom, left and right intervals.
  // Spans the whole search space; entries 0, 2, 4, 6 are the cube origins.
  arma::Col<long long>& GetInitialTblr() { return initialTblr_; }

  arma::Mat<long long>& GetVpHorLinesAccum() { return vpHorLinesAccum_; }
  arma::Mat<long long>& GetVpVerLinesAccum() { return vpVerLinesAccum_; }

  // (t - tblr(0), b - tblr(2), k - 1): k-th derived position, k = 1..4.
  arma::Cube<long long>& GetHorRayPos() { return horRayPos_; }
  // (l - tblr(4), r - tblr(6), k - 1): k-th derived position, k = 1..5.
  arma::Cube<long long>& GetVerRayPos() { return verRayPos_; }
  // Indexed like GetHorRayPos, 4 slices: row edges of the ellipse rings.
  arma::Cube<long long>& GetHorRayPosEllipsis() { return horRayPosEllipsis_; }
  // Indexed like GetVerRayPos, 8 slices: column edges of the ellipse rings.
  arma::Cube<long long>& GetVerRayPosEllipsis() { return verRayPosEllipsis_; }

  arma::Mat<long long>& GetEllipsisAccum() { return ellipsisAccum_; }
  arma::Mat<long long>& GetCircleAccum() { return circleAccum_; }
  arma::Mat<long long>& GetFieldAccum() { return fieldAccum_; }
  arma::Mat<long long>& GetNonFieldAccum() { return nonFieldAccum_; }

private:
  arma::Mat<long long> grassAccum_;
  arma::Mat<long long> nonGrassAccum_;
  arma::Col<long long> initialTblr_;
  arma::Mat<long long> vpHorLinesAccum_;
  arma::Mat<long long> vpVerLinesAccum_;
  arma::Cube<long long> horRayPos_;
  arma::Cube<long long> verRayPos_;
  arma::Cube<long long> horRayPosEllipsis_;
  arma::Cube<long long> verRayPosEllipsis_;
  arma::Mat<long long> ellipsisAccum_;
  arma::Mat<long long> circleAccum_;
  arma::Mat<long long> fieldAccum_;
  arma::Mat<long long> nonFieldAccum_;
};
