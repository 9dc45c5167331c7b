#pragma once

#include "fieldpot/ImageFeat.h"
#include <optional>

#include "search/FieldShape.h"
#include "search/NodeScorer.h"
#include "search/SearchOptions.h"
#include "search/SearchResult.h"
#include "search/Weights.h"

namespace fieldpot {

// Scores every proper layout (top < bottom, left < right) of the record's
// initial tblr vector, one by one: the reference that BestFirstSearch is
// checked against, for small records. Among equal scores the first layout in
// the order top, bottom, left, right (each ascending) wins. properLayoutCount
// (geometry/Tblr.h) says how many layouts that is.
class ExhaustiveSearch {
public:
  // Throws std::invalid_argument like BestFirstSearch.
  // With a shape, only the layouts it admits, as BestFirstSearch.
  ExhaustiveSearch(const ImageFeat& feat, const Weights& weights, std::optional<FieldShape> shape = std::nullopt);

  // nodesScored counts the layouts. Exact unless a budget ran out (maxNodes
  // counts layouts); then layout is the best scored so far and bestOpenBound
  // is infinity, as no bound covers the layouts not yet scored. Progress is
  // looked at every 256 layouts.
  SearchResult Run(const SearchOptions& options = {});

private:
  const ImageFeat& feat_;
  NodeScorer scorer_;
  std::optional<FieldShape> shape_;
};

}  // namespace fieldpot
