#include "search/ExhaustiveSearch.h"

#include <algorithm>
#include <utility>
#include <limits>

#include "fieldpot/ReadOnly.h"
#include "search/BestFirstSearch.h"

namespace fieldpot {

namespace {

// Progress and budgets are looked at once per this many layouts: reading the
// clock for every one would cost a few per cent of the scoring.
constexpr std::size_t kStride = 256;

}  // namespace

ExhaustiveSearch::ExhaustiveSearch(const ImageFeat& feat, const Weights& weights, std::optional<FieldShape> shape)
    : feat_(feat), scorer_(feat, weights), shape_(std::move(shape)) {
  validateSearchSpace(feat_, "ExhaustiveSearch");
}

SearchResult ExhaustiveSearch::Run(const SearchOptions& options) {
  SearchClock clock(options);
  const arma::Col<long long>& space = readOnly(feat_).GetInitialTblr();
  const double kUnbounded = std::numeric_limits<double>::infinity();
  SearchResult result;
  result.exact = true;
  // Checked once a layout has been scored, so that there is one to report.
  const auto outOfBudget = [&] {
    if (result.nodesScored == 0) return false;
    if (options.maxNodes > 0 && result.nodesScored >= options.maxNodes) return true;
    return result.nodesScored % kStride == 0 && clock.OutOfTime();
  };
  arma::Col<long long> layout(8);
  for (long long t = space(0); t <= space(1); ++t) {
    for (long long b = std::max(space(2), t + 1); b <= space(3); ++b) {
      for (long long l = space(4); l <= space(5); ++l) {
        for (long long r = std::max(space(6), l + 1); r <= space(7); ++r) {
          if (outOfBudget()) {
            result.exact = false;
            result.bestOpenBound = kUnbounded;
            result.seconds = clock.Seconds();
            return result;
          }
          if (shape_ && !shape_->Admits({t, t, b, b, l, l, r, r})) continue;
          layout = {t, t, b, b, l, l, r, r};
          const double score = scorer_.Bound(layout);
          if (result.nodesScored == 0 || score > result.score) {
            result.score = score;
            result.layout = layout;
          }
          ++result.nodesScored;
          if (result.nodesScored % kStride == 0) clock.Report({result.nodesScored, 0, kUnbounded, result.score, 0.0});
        }
      }
    }
  }
  if (result.nodesScored == 0 && shape_) {
    // The shape admits no layout of the space: search it as it is.
    shape_.reset();
    return Run(options);
  }
  result.bestOpenBound = result.score;
  result.seconds = clock.Seconds();
  return result;
}

}  // namespace fieldpot
