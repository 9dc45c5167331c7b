/*
 * Scores an answer's confidence from its homography fit, giving 0 when no model point lies in the
 * frame.
 */
#include "refine/Confidence.h"

#include <algorithm>

namespace fieldpot {

double answerConfidence(const HomographyFit& fit) {
  if (fit.pointsInView <= 0) return 0.0;
  // The residual after refinement counts only when the fit was accepted. For example, a residual
  // of 2 px gives r = 1, which halves the score.
  const double r = (fit.accepted ? fit.residualAfter : fit.residualBefore) / kConfidenceResidual;
  const double held = std::min(1.0, fit.elementsFound / kConfidenceElements);
  return std::clamp(fit.found, 0.0, 1.0) / (1.0 + r * r) * held;
}

}  // namespace fieldpot
