#pragma once

#include <armadillo>
#include <string>

namespace fieldpot {

// The homography that maps four points to four points: column i of `from`
// (2 x 4) goes to column i of `to` (2 x 4). Scaled so that H(2, 2) = 1.
// Throws std::invalid_argument when the points do not fix one homography
// (three of them on a line) or when H(2, 2) is 0 (the first `from` point maps
// to infinity).
arma::mat33 homographyFromPoints(const arma::mat& from, const arma::mat& to);

// Why H cannot be a homography (not finite, or singular), or "".
std::string homographyProblem(const arma::mat33& H);

// H applied to the point p (inhomogeneous in, inhomogeneous out).
arma::vec2 applyHomography(const arma::mat33& H, const arma::vec2& p);

}  // namespace fieldpot
