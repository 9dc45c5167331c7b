#pragma once

#include <cstddef>

#include "fieldpot/ImageFeat.h"
#include "search/NodeScorer.h"
#include "search/SearchResult.h"
#include "search/Weights.h"

namespace fieldpot {

// Budgets of a search (0 means no limit), and who to tell how it goes.
struct SearchOptions {
  std::size_t maxNodes = 0;  // nodes popped from the queue
  double maxSeconds = 0.0;   // wall-clock time
  // Called before a pop, at most once every progressSeconds (before every
  // pop when 0), when set.
  ProgressCallback progress;
  double progressSeconds = 0.1;
};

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
  // Throws std::invalid_argument for bad weights, or an initial tblr vector
  // that is not 8 entries or holds no proper layout.
  BestFirstSearch(ImageFeat& feat, const Weights& weights);

  SearchResult Run(const SearchOptions& options = {});

private:
  ImageFeat& feat_;
  NodeScorer scorer_;
};

// Whether a set holds at least one layout with top < bottom and left < right.
bool holdsProperLayout(const arma::Col<long long>& tblr);

// Checks that tblr is a set of layouts a search can start from: 8 entries,
// each within the 32-bit range, no reversed interval, at least one proper
// layout. Throws std::invalid_argument naming `who` otherwise.
void validateInitialTblr(const arma::Col<long long>& tblr, const char* who);

}  // namespace fieldpot
