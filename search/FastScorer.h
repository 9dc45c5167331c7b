#pragma once

#include <armadillo>
#include <optional>

#include "fieldpot/ImageFeat.h"
#include "search/Weights.h"

namespace fieldpot {

// NodeScorer's value of a set, bit for bit, read straight from the record's
// memory: the same floating-point operations in the same order as the
// potentials and the loss, without a bounds test per element.
//
// Before any table is read, each lookup's bounds are checked against the
// table they index (cube indices against their cube's size, accumulator
// bounds against the accumulator's, candidate ranges the potentials would
// refuse), and the record's shapes against what the potentials expect. When
// one check fails the call gives up and returns nothing, having written
// nothing and read nothing out of bounds, so the caller takes the checked
// path, with its errors and messages, as if the fast one did not exist.
class FastScorer {
public:
  // `weights` must be valid (validateWeights).
  explicit FastScorer(const Weights& weights);

  std::optional<double> Bound(ImageFeat& feat, const arma::Col<long long>& tblr) const;

private:
  Weights weights_;
  bool useGrass_, useLines_, useEllipsis_;
};

}  // namespace fieldpot
