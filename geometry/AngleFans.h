#pragma once

#include <armadillo>

#include "geometry/RayGeometry.h"

namespace fieldpot {

// The fans of record files of format 3 and before: `count` rays of the finite
// point vp evenly spaced in angle, ray s at the direction angle firstAngle +
// (s - 1) step (radians, image coordinates), as the pencil coordinates of
// RayFan: the horizon through `otherVp`, the field on the side of it that
// holds `inside` (the frame's centre, which those fans always covered). Whole
// positions keep their lines; fractions between them now follow the
// coordinate. Throws std::invalid_argument when the rays cross the horizon
// or the points are not finite.
RayFan angleFan(const arma::vec2& vp, double firstAngle, double step, long long count, const arma::vec2& otherVp,
                const arma::vec2& inside);

}  // namespace fieldpot
