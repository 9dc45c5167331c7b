#pragma once

#include <chrono>
#include <cstddef>

#include "search/SearchResult.h"

namespace fieldpot {

// What both searches take: budgets (0 means no limit) and who to tell how it
// goes.
struct SearchOptions {
  std::size_t maxNodes = 0;  // best-first: nodes popped; exhaustive: layouts scored
  double maxSeconds = 0.0;   // wall-clock time
  // Called while the search runs, at most once every progressSeconds, when
  // set.
  ProgressCallback progress;
  double progressSeconds = 0.1;
};

// The clock of one search run: time since the start, the time budget, and
// when the next progress report is due.
class SearchClock {
public:
  explicit SearchClock(const SearchOptions& options)
      : options_(options), start_(std::chrono::steady_clock::now()) {}

  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  bool OutOfTime() const { return options_.maxSeconds > 0 && Seconds() >= options_.maxSeconds; }

  // Calls the progress callback with `progress` (its seconds filled in) when
  // one is set and progressSeconds have passed since the last report (or the
  // start).
  void Report(SearchProgress progress) {
    if (!options_.progress) return;
    const double now = Seconds();
    if (now - lastReport_ < options_.progressSeconds) return;
    lastReport_ = now;
    progress.seconds = now;
    options_.progress(progress);
  }

private:
  const SearchOptions& options_;
  std::chrono::steady_clock::time_point start_;
  double lastReport_ = 0.0;
};

}  // namespace fieldpot
