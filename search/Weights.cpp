#include "search/Weights.h"

#include <stdexcept>
#include <string>

namespace fieldpot {

namespace {

void checkVector(const arma::Col<double>& w, arma::uword length, const char* name) {
  if (w.n_elem != length) {
    throw std::invalid_argument("Weights: " + std::string(name) + " needs " + std::to_string(length) +
                                " entries, got " + std::to_string(w.n_elem));
  }
  if (!w.is_finite()) {
    throw std::invalid_argument("Weights: " + std::string(name) + " holds a weight that is not finite");
  }
}

}  // namespace

void validateWeights(const Weights& weights) {
  checkVector(weights.grass, 4, "grass");
  checkVector(weights.verLines, 7, "verLines");
  checkVector(weights.horLines, 10, "horLines");
  checkVector(weights.ellipsis, 3, "ellipsis");
}

Weights fieldWeights() {
  Weights weights;
  weights.grass = {1, 1, -1, -1};
  weights.verLines.fill(1.0);
  weights.horLines.fill(1.0);
  weights.ellipsis.fill(1.0);
  return weights;
}

}  // namespace fieldpot
