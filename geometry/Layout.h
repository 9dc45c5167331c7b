#pragma once

#include <armadillo>

#include "geometry/FieldModel.h"
#include "geometry/RayGeometry.h"

namespace fieldpot {

// A layout is a tblr vector whose four intervals each hold one position:
// (t, t, b, b, l, l, r, r), as a finished search reports it. Its field is the
// image region between rays t and b of the first vanishing point and rays l
// and r of the second. Functions here throw std::invalid_argument when a
// layout has not 8 entries or an interval holds more than one position.

// Corners of the layout, where its rays cross, as columns of a 2 x 4 matrix:
// (b, l), (b, r), (t, r), (t, l), that is bottom-left, bottom-right,
// top-right, top-left.
arma::mat layoutCorners(const RayGeometry& geometry, const arma::Col<long long>& layout);

// Homography from the field's plane to the image through the layout's
// corners, for a field rectangle [0, length] x [0, width]: (0, 0) goes to the
// bottom-left corner, (length, 0) to bottom-right, (length, width) to
// top-right, (0, width) to top-left. This is how a camera on the side y < 0
// of the field, looking across it, sees the plane. Scaled so that H(2, 2) = 1.
arma::mat33 layoutHomography(const RayGeometry& geometry, const arma::Col<long long>& layout,
                             double length = field::kLength, double width = field::kWidth);

// The layout nearest a plane-to-image homography H: for each boundary line
// of the field (field::kLength x field::kWidth), the ray nearest its image,
// top and left being whichever boundary appears there. Positions may lie
// outside 1 .. count when a boundary lies outside the fans.
arma::Col<long long> nearestLayout(const RayGeometry& geometry, const arma::mat33& H);

// Intersection over union of the fields of layouts a and b, both clipped to
// the width x height image (a field: the points on the field's side of the
// horizon between its rays); 0 when neither field covers any of the image.
// Identical layouts give 1, disjoint ones 0.
double layoutOverlap(const RayGeometry& geometry, const arma::Col<long long>& a,
                     const arma::Col<long long>& b, int width, int height);

}  // namespace fieldpot
