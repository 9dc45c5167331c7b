#include "search/ExhaustiveSearch.h"

#include <chrono>

#include "search/BestFirstSearch.h"

ExhaustiveSearch::ExhaustiveSearch(ImageFeat& feat, const Weights& weights) : feat_(feat), scorer_(feat, weights) {
  validateInitialTblr(feat_.GetInitialTblr(), "ExhaustiveSearch");
}

SearchResult ExhaustiveSearch::Run() {
  const auto start = std::chrono::steady_clock::now();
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
        }
      }
    }
  }
  result.bestOpenBound = result.score;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}
