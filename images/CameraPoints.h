#pragma once

#include <armadillo>
#include <vector>

namespace fieldpot {

// Both vanishing points refined together as the images of the two field
// axes of one camera: principal point at the frame's centre, square pixels,
// the axes at right angles, its focal length within a range. Coordinates are
// those of the vanishing-point fit (origin at the frame's centre, half the
// longer side as unit), in which a focal length is a multiple of that unit.

// A marking of one family: its line (a, b, c) with a^2 + b^2 = 1, a point of
// it (the middle of its extent) and the standard error of its direction.
struct AxisMarking {
  arma::vec3 line;
  arma::vec2 mid;
  double sigma;
  int family;  // 0: the first point's, 1: the second's
};

struct CameraPoints {
  arma::vec3 first;   // unit norm
  arma::vec3 second;  // unit norm
  double focal;       // fit units
};

// Minimises the sum over markings of the squared sine of the angle between
// each marking and the line from its middle to its family's point, over its
// error, with Ceres over the camera's rotation and the logarithm of its focal
// length, bounded to [lowFocal, highFocal], with a prior on the logarithm of
// the focal length: near that of `typical`, one standard error `spread`. It
// holds the focal length where the markings leave it loose (a family of one
// marking or of nearly parallel ones; a point at infinity). Starts from the
// two points and the focal length `start` (clamped to the range). With
// `rollSpread` above 0, a prior on the roll too: the sine of the horizon's
// angle to the frame's rows near 0, one standard error `rollSpread`.
CameraPoints refineAsCamera(const std::vector<AxisMarking>& markings, const arma::vec3& first,
                            const arma::vec3& second, double start, double lowFocal, double highFocal,
                            double typical, double spread, double rollSpread);

}  // namespace fieldpot
