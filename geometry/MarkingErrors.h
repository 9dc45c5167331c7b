#pragma once

#include <armadillo>
#include <array>

namespace fieldpot {

// How far a found homography puts the field model's markings
// (MarkingPoints.h, every 0.5 m) from where the true one puts them, in the
// image: the points the true homography puts in the width x height frame
// (pixel centres 0 .. width - 1, 0 .. height - 1) are compared. Any scale and
// sign of either homography gives the same numbers; the caller reads the
// found one under the field symmetry it chose (FieldMetrics.h), as found * S.

// The distances, pixels, an element must keep all its points within to count.
constexpr std::array<double, 3> kMarkingWithin{5.0, 10.0, 20.0};

struct MarkingErrors {
  // Mean distance, pixels, between a point's true and found image, over the
  // points in view; +infinity where a point lies behind the found camera or
  // none is in view.
  double reprojection = 0.0;
  long long points = 0;    // model points in view
  long long elements = 0;  // markings (each line, the circle, each arc) with a point in view
  // Per kMarkingWithin: the share of those elements whose points in view all
  // lie within that distance of their true image; 0 with no element in view.
  std::array<double, 3> within{0.0, 0.0, 0.0};
};

// Throws std::invalid_argument "markingErrors: ..." for a frame smaller than
// 1 x 1 and a homography that is no homography.
MarkingErrors markingErrors(const arma::mat33& truth, const arma::mat33& found, int width, int height);

}  // namespace fieldpot
