#pragma once

#include <armadillo>
#include <cstddef>
#include <functional>
#include <optional>

namespace fieldpot {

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

// The state of a running search, for a status display. The best layout
// scores between bestLayoutScore (the best single layout scored so far, once
// there is one) and bestOpenBound (the largest bound still open; infinity for
// ExhaustiveSearch, which keeps no bounds).
struct SearchProgress {
  std::size_t nodesScored = 0;
  std::size_t nodesPopped = 0;
  double bestOpenBound = 0.0;
  std::optional<double> bestLayoutScore;
  double seconds = 0.0;
};

using ProgressCallback = std::function<void(const SearchProgress&)>;

}  // namespace fieldpot
