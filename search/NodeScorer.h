#pragma once

#include <armadillo>

#include "fieldpot/ImageFeat.h"
#include "fieldpot/InferenceLoss.h"
#include "fieldpot/Potentials.h"
#include "search/FastScorer.h"
#include "search/Weights.h"

namespace fieldpot {

// Scores sets of layouts of one record with one set of weights.
//
// Bound(tblr) is the weighted sum of the potentials computed on the set's
// tblr vector (each potential returns the bound its weight asks for), plus the
// set's loss when weights.useLoss: an upper bound of the score of every layout
// in the set, and for a set of one layout that layout's score. A NaN sum (a
// zero accumulator total) comes back as -infinity, so such sets sort last.
//
// Keeps a reference to the record, which must outlive the scorer.
class NodeScorer {
public:
  // Throws std::invalid_argument for bad weights (see validateWeights).
  NodeScorer(const ImageFeat& feat, const Weights& weights);

  // Reads the tables directly when every lookup's bounds lie inside them
  // (FastScorer), else through the potentials' bounds-checked lookups; the
  // value is the same either way, and errors are those of the checked path.
  double Bound(const arma::Col<long long>& tblr);

  // Bound through the potentials' checked lookups alone.
  double CheckedBound(const arma::Col<long long>& tblr);

private:
  const ImageFeat& feat_;
  Weights weights_;
  bool useGrass_, useLines_, useEllipsis_;
  Potentials pot_;
  InferenceLoss loss_;
  FastScorer fast_;
};

}  // namespace fieldpot
