#pragma once

#include "fieldpot/ImageFeat.h"
#include "search/NodeScorer.h"
#include "search/SearchResult.h"
#include "search/Weights.h"

namespace fieldpot {

// The number of proper layouts (top < bottom, left < right) a tblr vector
// of 8 entries holds: what ExhaustiveSearch scores. A double, as the product
// of four interval lengths can pass 64 bits.
double properLayoutCount(const arma::Col<long long>& tblr);

// Scores every proper layout (top < bottom, left < right) of the record's
// initial tblr vector, one by one: the reference that BestFirstSearch is
// checked against, for small records. Among equal scores the first layout in
// the order top, bottom, left, right (each ascending) wins.
class ExhaustiveSearch {
public:
  // Throws std::invalid_argument like BestFirstSearch.
  ExhaustiveSearch(ImageFeat& feat, const Weights& weights);

  // Always exact; nodesScored counts the layouts. `progress`, when set, is
  // called at most once every progressSeconds (looked at every 256 layouts)
  // while layouts are scored.
  SearchResult Run(const ProgressCallback& progress = {}, double progressSeconds = 0.1);

private:
  ImageFeat& feat_;
  NodeScorer scorer_;
};

}  // namespace fieldpot
