#pragma once

#include <armadillo>
#include <array>
#include <optional>
#include <string>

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

// The weights' schema: each vector's name (as in weights files), member and
// length, in the order of the joint feature vector.
struct WeightVector {
  const char* name;
  arma::Col<double> Weights::*member;
  arma::uword length;
};
constexpr std::array<WeightVector, 4> kWeightVectors{{
    {"grass", &Weights::grass, 4},
    {"verLines", &Weights::verLines, 7},
    {"horLines", &Weights::horLines, 10},
    {"ellipsis", &Weights::ellipsis, 3},
}};
// The key of the loss switch in weights files.
constexpr const char* kLossKey = "loss";

// Weights for records of a field: +1 for every line, ellipse and circle entry,
// +0.5 for grass inside and non-grass outside, -0.5 for grass outside and
// non-grass inside (what is large at the true layout counts for it); no loss.
Weights fieldWeights();

// The weights a search uses: `given` (a weights file's, Python's Weights
// object), else fieldWeights(); with `loss`, the loss against the field region
// is added to every score (fieldsearch --loss, Python's loss=True).
Weights searchWeights(const std::optional<Weights>& given, bool loss);

// Why `weights` cannot score, or nothing: a vector of another length than the
// schema's, or a weight that is not finite. E.g. "grass: expected 4 weights,
// got 3".
std::optional<std::string> weightsProblem(const Weights& weights);

// Throws std::invalid_argument "Weights: <weightsProblem>".
void validateWeights(const Weights& weights);

}  // namespace fieldpot
