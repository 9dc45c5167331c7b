#pragma once

#include <armadillo>

#include "geometry/RayGeometry.h"

namespace fieldpot {

// Fans with a known truth: those of rayGeometryOf for the vanishing points
// v1 and v2 (homogeneous) with the field on the side of the horizon that H
// puts it, reaching as far as the layout nearest H (geometry/Layout.h) needs
// to be a usable position of both (geometry/Tblr.h), and at least `margin`.
struct TruthFans {
  RayGeometry rays;
  arma::Col<long long> truth;
};

// Throws what rayGeometryOf throws, and std::invalid_argument "the field's
// <top|bottom|left|right> boundary lies at ray <r>, outside the usable rays
// 2..<count - 1> of the fans" when no reach holds it (a boundary on or past
// the horizon), and "the field's <top and bottom|left and right> boundaries
// both lie at ray <r>: <count> rays cannot tell them apart" when the truth
// would be no layout.
TruthFans fansHoldingTruth(const arma::mat33& H, const arma::vec3& v1, const arma::vec3& v2, int width, int height,
                           long long count, double margin);

}  // namespace fieldpot
