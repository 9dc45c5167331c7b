#pragma once

#include "fieldpot/ImageFeat.h"
#include "search/NodeScorer.h"
#include "search/SearchResult.h"
#include "search/Weights.h"

// Scores every proper layout (top < bottom, left < right) of the record's
// initial tblr vector, one by one: the reference that BestFirstSearch is
// checked against, for small records. Among equal scores the first layout in
// the order top, bottom, left, right (each ascending) wins.
class ExhaustiveSearch {
public:
  // Throws std::invalid_argument like BestFirstSearch.
  ExhaustiveSearch(ImageFeat& feat, const Weights& weights);

  // Always exact; nodesScored counts the layouts.
  SearchResult Run();

private:
  ImageFeat& feat_;
  NodeScorer scorer_;
};
