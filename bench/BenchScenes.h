#pragma once

#include <armadillo>

#include "scene/Scene.h"
#include "search/Weights.h"

namespace fieldpot {

// What the benchmarks score: the default camera's scene, and sets of layouts
// around its true layout.

// The default scene with `rays` rays per vanishing point (other options at
// their defaults), made on first use and kept for the whole run.
Scene& benchScene(long long rays);

// A set of `width` positions per interval around the true layout, moved
// inside the initial tblr vector where it would stick out; width 0 (or one
// wider than an interval) takes the whole interval, so 0 is the full space.
arma::Col<long long> benchSet(Scene& scene, long long width);

// fieldWeights() with the loss: a node score then needs every potential and
// the loss.
Weights allWeights();

// The finite image of the plane direction `column` of H: a vanishing point
// as a user would give it.
inline arma::vec2 vanishingPointOf(const arma::mat33& H, arma::uword column) {
  return arma::vec2{H(0, column) / H(2, column), H(1, column) / H(2, column)};
}

// Proper layouts (top < bottom, left < right) in a set: what an exhaustive
// search over it would score.
double properLayouts(const arma::Col<long long>& tblr);

}  // namespace fieldpot
