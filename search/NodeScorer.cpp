/*
 * Scores a set of layouts as the weighted sum of the potentials that have any nonzero weight, plus
 * the loss when asked. Bound first tries FastScorer's direct table reads and falls back to
 * CheckedBound when they give nothing. CheckedBound refills pot_ and loss_ on each call and then
 * reads their vectors, so those members are scratch state shared by successive calls.
 */
#include "search/NodeScorer.h"

#include <cmath>
#include <limits>
#include <optional>

#include "fieldpot/ReadOnly.h"

namespace fieldpot {

namespace {

// Zero weights are skipped so that an infinite potential (a zero total) with
// weight 0 does not turn the sum into NaN.
double weightedSum(const arma::Col<double>& w, const arma::Col<double>& pot) {
  double sum = 0.0;
  for (arma::uword k = 0; k < w.n_elem; ++k) {
    if (w[k] != 0.0) sum += w[k] * pot[k];
  }
  return sum;
}

}  // namespace

NodeScorer::NodeScorer(const ImageFeat& feat, const Weights& weights)
    : feat_(feat), weights_(weights), fast_(weights) {
  validateWeights(weights_);
  // These flags decide once which potentials CheckedBound computes. With fieldWeights every vector
  // is nonzero, so all three are true.
  useGrass_ = arma::any(weights_.grass != 0.0);
  useLines_ = arma::any(weights_.verLines != 0.0) || arma::any(weights_.horLines != 0.0);
  useEllipsis_ = arma::any(weights_.ellipsis != 0.0);
}

double NodeScorer::Bound(const arma::Col<long long>& set) {
  // An empty optional means some lookup would leave its table. The checked path then redoes the
  // work and raises that lookup's error.
  if (const std::optional<double> fast = fast_.Bound(readOnly(feat_), set)) return *fast;
  return CheckedBound(set);
}

double NodeScorer::CheckedBound(const arma::Col<long long>& set) {
  ImageFeat& feat = readOnly(feat_);
  arma::Col<long long>& tblr = readOnly(set);
  double sum = 0.0;
  if (useGrass_) {
    pot_.SetGrass(feat, tblr, weights_.grass);
    sum += weightedSum(weights_.grass, pot_.grassPot);
  }
  if (useLines_) {
    pot_.SetLines(feat, tblr, weights_.verLines, weights_.horLines);
    sum += weightedSum(weights_.verLines, pot_.verLinesPot) + weightedSum(weights_.horLines, pot_.horLinesPot);
  }
  if (useEllipsis_) {
    pot_.SetEllipsis(feat, tblr, weights_.ellipsis);
    sum += weightedSum(weights_.ellipsis, pot_.ellipsisPot);
  }
  if (weights_.useLoss) {
    loss_.SetLoss(feat, tblr, 1);
    sum += loss_.loss;
  }
  return std::isnan(sum) ? -std::numeric_limits<double>::infinity() : sum;
}

}  // namespace fieldpot
