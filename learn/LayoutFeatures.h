#pragma once

#include <armadillo>

#include "fieldpot/ImageFeat.h"
#include "search/Weights.h"

namespace fieldpot {

// The joint feature vector of one layout: its 24 potentials in the order of
// kWeightVectors (grass 4, verLines 7, horLines 10, ellipsis 3), so that
// weights · features is the score NodeScorer gives the layout (without loss).
constexpr arma::uword kFeatureCount = 24;

// Weights as one vector in the features' order, and back (useLoss false).
arma::vec weightVector(const Weights& weights);
Weights weightsFromVector(const arma::vec& vector);

// The potentials of `layout` (a tblr vector of one layout, each interval one
// position wide) as every potential computes them for a positive weight.
// For one layout the bound a weight's sign picks is the same either way, with
// one exception: rows 1, 2, 4 and 5 of the vertical lines store 0 for a weight
// <= 0 when the strip's end lies before its start (a derived ray above the
// one it starts from), and ellipse edges out of order are widened or clipped
// by the sign. signDependent tells whether `layout` meets either.
// The record must hold the layout in its search space.
arma::vec layoutFeatures(const ImageFeat& feat, const arma::Col<long long>& layout);

// True when some potential of `layout` differs between a positive weight and
// one <= 0: then no single feature vector reproduces the search's score for
// weights of both signs.
bool signDependent(const ImageFeat& feat, const arma::Col<long long>& layout);

// The loss of one layout against the record's field region (InferenceLoss).
double layoutLoss(const ImageFeat& feat, const arma::Col<long long>& layout);

}  // namespace fieldpot
