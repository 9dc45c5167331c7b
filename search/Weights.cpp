#include "search/Weights.h"

#include <cmath>
#include <stdexcept>

namespace fieldpot {

std::optional<std::string> weightsProblem(const Weights& weights) {
  for (const WeightVector& vector : kWeightVectors) {
    const arma::Col<double>& w = weights.*vector.member;
    if (w.n_elem != vector.length) {
      return std::string(vector.name) + ": expected " + std::to_string(vector.length) + " weights, got " +
             std::to_string(w.n_elem);
    }
    for (arma::uword k = 0; k < w.n_elem; ++k) {
      if (!std::isfinite(w[k])) {
        return std::string(vector.name) + ": weight " + std::to_string(k + 1) + " is not finite";
      }
    }
  }
  return std::nullopt;
}

void validateWeights(const Weights& weights) {
  if (auto problem = weightsProblem(weights)) throw std::invalid_argument("Weights: " + *problem);
}

Weights fieldWeights() {
  Weights weights;
  // Grass at half the markings' weight: fans reach past the frame over
  // run-off, boards and stands, where grass holds no field and the
  // markings tell.
  weights.grass = {0.5, 0.5, -0.5, -0.5};
  weights.verLines.fill(1.0);
  weights.horLines.fill(1.0);
  weights.ellipsis.fill(1.0);
  return weights;
}

Weights searchWeights(const std::optional<Weights>& given, bool loss) {
  Weights weights = given ? *given : fieldWeights();
  if (loss) weights.useLoss = true;
  return weights;
}

}  // namespace fieldpot
