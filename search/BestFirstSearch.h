#pragma once

#include <optional>
#include <queue>

#include "fieldpot/ImageFeat.h"
#include "fieldpot/RayIntervals.h"
#include "search/NodeScorer.h"
#include "search/SearchOptions.h"
#include "search/SearchResult.h"
#include "search/Weights.h"

namespace fieldpot {

// Best-first branch and bound over the layouts of the record's initial tblr
// vector. Nodes are sets of layouts (RayIntervals) in a priority queue ordered
// by their bound; the best is popped and split in halves along the interval
// findSplitIndex names, until a popped node holds one layout: the exact best,
// provided every bound is a valid upper bound (derived ray positions that grow
// with the boundary rays). Sets without a proper layout (top < bottom and
// left < right) are dropped.
//
// A budget that runs out ends the search with exact = false: the best node
// still open is then followed down greedily (always the better half) to a
// layout, which is reported with the gap to the best open bound.
class BestFirstSearch {
public:
  // Throws std::invalid_argument for bad weights, or for a record whose
  // tables, initial tblr vector or cubes the potentials cannot read
  // (searchSpaceProblem in geometry/Tblr.h), naming the dataset and the
  // allowed range. Keeps a reference to the record.
  BestFirstSearch(const ImageFeat& feat, const Weights& weights);

  SearchResult Run(const SearchOptions& options = {});

private:
  // The open nodes, and the best single layout scored on the way.
  struct Frontier {
    std::priority_queue<RayIntervals> queue;
    std::optional<double> bestLayoutScore;
    arma::Col<long long> bestLayout;
  };

  void Push(Frontier& frontier, const arma::Col<long long>& tblr, SearchResult& result);
  // Pops and splits until a layout tops the queue or a budget runs out.
  void Expand(Frontier& frontier, const SearchOptions& options, SearchClock& clock, SearchResult& result);
  // Follows the better half from `node` down to a layout.
  RayIntervals Descend(RayIntervals node, SearchResult& result);

  const ImageFeat& feat_;
  NodeScorer scorer_;
};

// Throws std::invalid_argument "<who>: <dataset>: <problem>" when the
// potentials cannot read every set of the record's initial tblr vector.
void validateSearchSpace(const ImageFeat& feat, const char* who);

}  // namespace fieldpot
