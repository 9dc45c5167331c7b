#pragma once

#include "refine/HomographyFit.h"

namespace fieldpot {

// How sure an answer is, in [0, 1], from the fit of its homography to the
// label image (HomographyFit.h): the share of the model's points in the
// frame found on a labelled pixel of their class, times 1 / (1 + (r /
// kConfidenceResidual)^2) for the fit's residual r in pixels, times
// min(1, elementsFound / kConfidenceElements). A right answer finds most of
// its markings where they are drawn, a wrong one few, and those loosely; an
// answer held by one or two markings (close views) leaves the homography
// free along them. docs/refinement.md gives how well it tells them apart.
constexpr double kConfidenceResidual = 2.0;
constexpr double kConfidenceElements = 4.0;

double answerConfidence(const HomographyFit& fit);

}  // namespace fieldpot
