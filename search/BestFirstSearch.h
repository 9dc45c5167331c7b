#pragma once

#include <array>
#include <optional>
#include <queue>
#include <vector>

#include "fieldpot/ImageFeat.h"
#include "search/FieldShape.h"
#include "search/NodeScorer.h"
#include "search/SearchOptions.h"
#include "search/SearchResult.h"
#include "search/Weights.h"

namespace fieldpot {

// Best-first branch and bound over the layouts of the record's initial tblr
// vector. Nodes are sets of layouts in a priority queue ordered by their
// bound, as RayIntervals orders them; the best is popped and split in halves
// along the interval findSplitIndex names, until a popped node holds one
// layout: the exact best, provided every bound is a valid upper bound
// (derived ray positions that grow with the boundary rays). Sets without a proper layout (top < bottom and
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
  // With a shape, only layouts it admits are searched (sets it rejects are
  // dropped like sets without a proper layout); should it admit none, the
  // search runs as without one.
  BestFirstSearch(const ImageFeat& feat, const Weights& weights, std::optional<FieldShape> shape = std::nullopt);

  SearchResult Run(const SearchOptions& options = {});

private:
  // An open node: its tblr vector held in place, so that the queue allocates
  // nothing per node, and its bound. Ordered by bound alone, like
  // RayIntervals, so the queue pops nodes in the same order.
  struct Node {
    std::array<long long, 8> tblr;
    double bound;
    bool operator<(const Node& other) const { return bound < other.bound; }
  };

  // The open nodes, and the best single layout scored on the way.
  struct Frontier {
    std::priority_queue<Node, std::vector<Node>> queue;
    std::optional<double> bestLayoutScore;
    std::array<long long, 8> bestLayout;
  };

  double Score(const std::array<long long, 8>& tblr);
  void Push(Frontier& frontier, const std::array<long long, 8>& tblr, SearchResult& result);
  // Pops and splits until a layout tops the queue or a budget runs out.
  void Expand(Frontier& frontier, const SearchOptions& options, SearchClock& clock, SearchResult& result);
  // Follows the better half from `node` down to a layout.
  Node Descend(Node node, SearchResult& result);

  const ImageFeat& feat_;
  NodeScorer scorer_;
  arma::Col<long long> set_;  // the set being scored, 8 entries kept in place
  std::optional<FieldShape> shape_;
  bool Admits(const std::array<long long, 8>& tblr) const;
};

// Throws std::invalid_argument "<who>: <dataset>: <problem>" when the
// potentials cannot read every set of the record's initial tblr vector.
void validateSearchSpace(const ImageFeat& feat, const char* who);

}  // namespace fieldpot
