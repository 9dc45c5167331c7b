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

// Proper layouts (top < bottom, left < right) in a set: what an exhaustive
// search over it would score.
double properLayouts(const arma::Col<long long>& tblr);

}  // namespace fieldpot
