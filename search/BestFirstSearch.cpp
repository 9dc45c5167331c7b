#include "search/BestFirstSearch.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <queue>
#include <stdexcept>
#include <string>

#include "fieldpot/RayIntervals.h"

namespace fieldpot {

namespace {

using Clock = std::chrono::steady_clock;

bool isLayout(const RayIntervals& node) { return arma::all(node.rayLen == 1); }

bool holdsOneLayout(const arma::Col<long long>& tblr) {
  return tblr(0) == tblr(1) && tblr(2) == tblr(3) && tblr(4) == tblr(5) && tblr(6) == tblr(7);
}

// The two halves of the interval findSplitIndex names; the lower half keeps
// the middle position when the length is odd.
std::pair<arma::Col<long long>, arma::Col<long long>> splitHalves(RayIntervals& node) {
  const arma::uword i = node.findSplitIndex();
  const long long first = node.tblr(2 * i);
  const long long last = node.tblr(2 * i + 1);
  const long long mid = first + (last - first) / 2;
  std::pair<arma::Col<long long>, arma::Col<long long>> halves{node.tblr, node.tblr};
  halves.first(2 * i + 1) = mid;
  halves.second(2 * i) = mid + 1;
  return halves;
}

}  // namespace

bool holdsProperLayout(const arma::Col<long long>& tblr) {
  return tblr(0) < tblr(3) && tblr(4) < tblr(7);
}

void validateInitialTblr(const arma::Col<long long>& tblr, const char* who) {
  if (tblr.n_elem != 8) {
    throw std::invalid_argument(std::string(who) + ": the initial tblr vector needs 8 entries, got " +
                                std::to_string(tblr.n_elem));
  }
  // The potentials see positions as 32-bit ints; wider ones would name other
  // rays there and make interval lengths overflow here.
  for (arma::uword i = 0; i < 8; ++i) {
    if (tblr(i) < std::numeric_limits<int>::min() || tblr(i) > std::numeric_limits<int>::max()) {
      throw std::invalid_argument(std::string(who) + ": entry " + std::to_string(i) +
                                  " of the initial tblr vector is outside the 32-bit range: " +
                                  std::to_string(tblr(i)));
    }
  }
  for (arma::uword i = 0; i < 8; i += 2) {
    if (tblr(i) > tblr(i + 1)) {
      throw std::invalid_argument(std::string(who) + ": interval " + std::to_string(i / 2) +
                                  " of the initial tblr vector is reversed");
    }
  }
  if (!holdsProperLayout(tblr)) {
    throw std::invalid_argument(std::string(who) +
                                ": the initial tblr vector holds no layout with top < bottom and left < right");
  }
}

BestFirstSearch::BestFirstSearch(ImageFeat& feat, const Weights& weights) : feat_(feat), scorer_(feat, weights) {
  validateInitialTblr(feat_.GetInitialTblr(), "BestFirstSearch");
}

SearchResult BestFirstSearch::Run(const SearchOptions& options) {
  const Clock::time_point start = Clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  SearchResult result;

  std::priority_queue<RayIntervals> queue;
  std::optional<double> bestLayoutScore;
  arma::Col<long long> bestLayout;
  const auto push = [&](arma::Col<long long>& tblr) {
    if (!holdsProperLayout(tblr)) return;
    const double bound = scorer_.Bound(tblr);
    ++result.nodesScored;
    if (holdsOneLayout(tblr) && (!bestLayoutScore || bound > *bestLayoutScore)) {
      bestLayoutScore = bound;
      bestLayout = tblr;
    }
    queue.emplace(tblr, bound);
    result.maxQueueSize = std::max(result.maxQueueSize, queue.size());
  };

  // A proper set always has a proper half, so the queue never runs dry before
  // a layout reaches the top.
  arma::Col<long long> root = feat_.GetInitialTblr();
  push(root);
  double lastReport = 0.0;
  while (!isLayout(queue.top())) {
    const bool outOfNodes = options.maxNodes > 0 && result.nodesPopped >= options.maxNodes;
    const bool outOfTime = options.maxSeconds > 0 && elapsed() >= options.maxSeconds;
    if (outOfNodes || outOfTime) break;
    if (options.progress) {
      const double now = elapsed();
      if (now - lastReport >= options.progressSeconds) {
        lastReport = now;
        options.progress({result.nodesScored, result.nodesPopped, queue.top().bound, bestLayoutScore, now});
      }
    }
    RayIntervals node = queue.top();
    queue.pop();
    ++result.nodesPopped;
    auto [low, high] = splitHalves(node);
    push(low);
    push(high);
  }

  RayIntervals node = queue.top();
  result.bestOpenBound = node.bound;
  result.exact = isLayout(node);
  // Cut short: follow the better half down to a layout for a score to report.
  while (!isLayout(node)) {
    auto [low, high] = splitHalves(node);
    const bool lowProper = holdsProperLayout(low);
    const bool highProper = holdsProperLayout(high);
    const double lowBound = lowProper ? scorer_.Bound(low) : 0.0;
    const double highBound = highProper ? scorer_.Bound(high) : 0.0;
    result.nodesScored += static_cast<std::size_t>(lowProper) + static_cast<std::size_t>(highProper);
    if (lowProper && (!highProper || lowBound >= highBound)) {
      node = RayIntervals(low, lowBound);
    } else {
      node = RayIntervals(high, highBound);
    }
  }
  result.layout = node.tblr;
  result.score = node.bound;
  // A layout met while searching may beat the one the descent ends on.
  if (bestLayoutScore && *bestLayoutScore > result.score) {
    result.layout = bestLayout;
    result.score = *bestLayoutScore;
  }
  result.seconds = elapsed();
  return result;
}

}  // namespace fieldpot
