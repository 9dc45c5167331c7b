#include "search/ExhaustiveSearch.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "search/BestFirstSearch.h"

namespace fieldpot {

namespace {

// Progress is considered once per this many layouts: reading the clock for
// every one would cost a few per cent of the scoring.
constexpr std::size_t kProgressStride = 256;

// Pairs first < second with first in [a0, a1] and second in [b0, b1].
double orderedPairs(long long a0, long long a1, long long b0, long long b1) {
  double pairs = 0.0;
  for (long long first = a0; first <= a1; ++first) {
    pairs += static_cast<double>(std::max(0LL, b1 - std::max(b0, first + 1) + 1));
  }
  return pairs;
}

}  // namespace

double properLayoutCount(const arma::Col<long long>& tblr) {
  return orderedPairs(tblr(0), tblr(1), tblr(2), tblr(3)) * orderedPairs(tblr(4), tblr(5), tblr(6), tblr(7));
}

ExhaustiveSearch::ExhaustiveSearch(ImageFeat& feat, const Weights& weights) : feat_(feat), scorer_(feat, weights) {
  validateInitialTblr(feat_.GetInitialTblr(), "ExhaustiveSearch");
}

SearchResult ExhaustiveSearch::Run(const ProgressCallback& progress, double progressSeconds) {
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double lastReport = 0.0;
  const arma::Col<long long> space = feat_.GetInitialTblr();
  SearchResult result;
  result.exact = true;
  arma::Col<long long> layout(8);
  for (long long t = space(0); t <= space(1); ++t) {
    for (long long b = std::max(space(2), t + 1); b <= space(3); ++b) {
      for (long long l = space(4); l <= space(5); ++l) {
        for (long long r = std::max(space(6), l + 1); r <= space(7); ++r) {
          layout = {t, t, b, b, l, l, r, r};
          const double score = scorer_.Bound(layout);
          if (result.nodesScored == 0 || score > result.score) {
            result.score = score;
            result.layout = layout;
          }
          ++result.nodesScored;
          if (progress && result.nodesScored % kProgressStride == 0) {
            const double now = elapsed();
            if (now - lastReport >= progressSeconds) {
              lastReport = now;
              progress({result.nodesScored, 0, std::numeric_limits<double>::infinity(), result.score, now});
            }
          }
        }
      }
    }
  }
  result.bestOpenBound = result.score;
  result.seconds = elapsed();
  return result;
}

}  // namespace fieldpot
