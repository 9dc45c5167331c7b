#pragma once

#include <armadillo>
#include <cstddef>

// What a search found. layout is the tblr vector of one layout (each interval
// one position wide). When exact, layout is the best layout and bestOpenBound
// equals score. When the search was cut short by a budget, layout is the best
// layout found so far and bestOpenBound the largest bound still open: no
// layout scores above it, so bestOpenBound - score is the gap to the optimum.
struct SearchResult {
  arma::Col<long long> layout;
  double score = 0.0;
  bool exact = false;
  double bestOpenBound = 0.0;
  std::size_t nodesScored = 0;
  std::size_t nodesPopped = 0;
  std::size_t maxQueueSize = 0;
  double seconds = 0.0;

  double Gap() const { return bestOpenBound - score; }
};
