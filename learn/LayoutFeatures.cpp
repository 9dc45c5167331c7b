/*
 * Computes the 24 features of a layout by running the search's Potentials setters with every
 * weight set to one constant, and joins their outputs in the grass, vertical, horizontal, ellipsis
 * order. It converts Weights to and from a flat vector in that same order, tests whether a
 * layout's features change with the weights' sign, and gives a layout's InferenceLoss.
 */
#include "learn/LayoutFeatures.h"

#include <cmath>

#include "fieldpot/InferenceLoss.h"
#include "fieldpot/Potentials.h"
#include "fieldpot/ReadOnly.h"

namespace fieldpot {

namespace {

// Filling each weight vector with one value makes every setter pick the bound that sign selects,
// so the result is the layout's potentials for that sign.
arma::vec potentialsFor(const ImageFeat& record, const arma::Col<long long>& layout, double weight) {
  ImageFeat& feat = readOnly(record);
  arma::Col<long long>& tblr = readOnly(layout);
  arma::vec grass(4), ver(7), hor(10), ellipsis(3);
  grass.fill(weight);
  ver.fill(weight);
  hor.fill(weight);
  ellipsis.fill(weight);
  Potentials pot;
  pot.SetGrass(feat, tblr, grass);
  pot.SetLines(feat, tblr, ver, hor);
  pot.SetEllipsis(feat, tblr, ellipsis);
  return arma::join_cols(arma::join_cols(pot.grassPot, pot.verLinesPot),
                         arma::join_cols(pot.horLinesPot, pot.ellipsisPot));
}

}  // namespace

// This walks kWeightVectors, placing each member's `length` entries right after the previous one.
// weightsFromVector uses the same walk, so the two functions are inverses.
arma::vec weightVector(const Weights& weights) {
  arma::vec vector(kFeatureCount);
  arma::uword at = 0;
  for (const WeightVector& part : kWeightVectors) {
    vector.subvec(at, at + part.length - 1) = weights.*part.member;
    at += part.length;
  }
  return vector;
}

Weights weightsFromVector(const arma::vec& vector) {
  Weights weights;
  arma::uword at = 0;
  for (const WeightVector& part : kWeightVectors) {
    weights.*part.member = vector.subvec(at, at + part.length - 1);
    at += part.length;
  }
  return weights;
}

arma::vec layoutFeatures(const ImageFeat& feat, const arma::Col<long long>& layout) {
  return potentialsFor(feat, layout, 1.0);
}

bool signDependent(const ImageFeat& feat, const arma::Col<long long>& layout) {
  // These compare weight +1 against -1, which covers the positive and the <= 0 branches of every
  // setter.
  const arma::vec upper = potentialsFor(feat, layout, 1.0);
  const arma::vec lower = potentialsFor(feat, layout, -1.0);
  for (arma::uword k = 0; k < upper.n_elem; ++k) {
    // Same value, or both NaN (an empty table reads NaN either way).
    if (!(upper[k] == lower[k]) && !(std::isnan(upper[k]) && std::isnan(lower[k]))) return true;
  }
  return false;
}

double layoutLoss(const ImageFeat& feat, const arma::Col<long long>& layout) {
  InferenceLoss loss;
  loss.SetLoss(readOnly(feat), readOnly(layout), 1);
  return loss.loss;
}

}  // namespace fieldpot
