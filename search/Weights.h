#pragma once

#include <armadillo>

namespace fieldpot {

// One weight per potential entry. A layout's score is the weighted sum of its
// potentials, plus its loss when useLoss is set (loss-augmented inference).
// A weight > 0 rewards a large value of its entry, a weight < 0 a small one; a
// zero weight leaves the entry out (it is not even computed when every weight
// of its potential is zero).
struct Weights {
  arma::Col<double> grass = arma::zeros<arma::Col<double>>(4);
  arma::Col<double> verLines = arma::zeros<arma::Col<double>>(7);
  arma::Col<double> horLines = arma::zeros<arma::Col<double>>(10);
  arma::Col<double> ellipsis = arma::zeros<arma::Col<double>>(3);
  bool useLoss = false;
};

// Weights for records of a field: +1 for what is large at the true layout
// (grass inside, non-grass outside, every line, ellipse and circle entry), -1
// for grass outside and non-grass inside; no loss.
Weights fieldWeights();

// Throws std::invalid_argument naming the vector when its length is not 4, 7,
// 10 or 3 (grass, verLines, horLines, ellipsis) or a weight is not finite.
void validateWeights(const Weights& weights);

}  // namespace fieldpot
