#include "search/BestFirstSearch.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "fieldpot/ReadOnly.h"
#include "geometry/Tblr.h"

namespace fieldpot {

namespace {

bool isLayout(const RayIntervals& node) { return arma::all(node.rayLen == 1); }

// The two halves of the interval findSplitIndex names; the lower half keeps
// the middle position when the length is odd.
std::pair<arma::Col<long long>, arma::Col<long long>> splitHalves(const RayIntervals& node) {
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

void validateSearchSpace(const ImageFeat& record, const char* who) {
  ImageFeat& feat = readOnly(record);
  const SearchSpaceView view{{{{"grass", &feat.GetGrassAccum()},
                               {"non_grass", &feat.GetNonGrassAccum()},
                               {"hor_lines", &feat.GetVpHorLinesAccum()},
                               {"ver_lines", &feat.GetVpVerLinesAccum()},
                               {"ellipsis", &feat.GetEllipsisAccum()},
                               {"circle", &feat.GetCircleAccum()},
                               {"field", &feat.GetFieldAccum()},
                               {"non_field", &feat.GetNonFieldAccum()}}},
                             &feat.GetInitialTblr(),
                             {&feat.GetHorRayPos(), &feat.GetVerRayPos(), &feat.GetHorRayPosEllipsis(),
                              &feat.GetVerRayPosEllipsis()}};
  if (auto problem = searchSpaceProblem(view)) {
    throw std::invalid_argument(std::string(who) + ": " + problem->dataset + ": " + problem->problem);
  }
}

BestFirstSearch::BestFirstSearch(const ImageFeat& feat, const Weights& weights) : feat_(feat), scorer_(feat, weights) {
  validateSearchSpace(feat_, "BestFirstSearch");
}

void BestFirstSearch::Push(Frontier& frontier, const arma::Col<long long>& tblr, SearchResult& result) {
  if (!holdsProperLayout(tblr)) return;
  const double bound = scorer_.Bound(tblr);
  ++result.nodesScored;
  if (isOneLayout(tblr) && (!frontier.bestLayoutScore || bound > *frontier.bestLayoutScore)) {
    frontier.bestLayoutScore = bound;
    frontier.bestLayout = tblr;
  }
  frontier.queue.emplace(tblr, bound);
  result.maxQueueSize = std::max(result.maxQueueSize, frontier.queue.size());
}

void BestFirstSearch::Expand(Frontier& frontier, const SearchOptions& options, SearchClock& clock,
                             SearchResult& result) {
  // A proper set always has a proper half, so the queue never runs dry before
  // a layout reaches the top.
  while (!isLayout(frontier.queue.top())) {
    const bool outOfNodes = options.maxNodes > 0 && result.nodesPopped >= options.maxNodes;
    if (outOfNodes || clock.OutOfTime()) return;
    clock.Report({result.nodesScored, result.nodesPopped, frontier.queue.top().bound, frontier.bestLayoutScore, 0.0});
    const RayIntervals node = frontier.queue.top();
    frontier.queue.pop();
    ++result.nodesPopped;
    const auto [low, high] = splitHalves(node);
    Push(frontier, low, result);
    Push(frontier, high, result);
  }
}

RayIntervals BestFirstSearch::Descend(RayIntervals node, SearchResult& result) {
  while (!isLayout(node)) {
    const auto [low, high] = splitHalves(node);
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
  return node;
}

SearchResult BestFirstSearch::Run(const SearchOptions& options) {
  SearchClock clock(options);
  SearchResult result;
  Frontier frontier;
  Push(frontier, readOnly(feat_).GetInitialTblr(), result);
  Expand(frontier, options, clock, result);

  const RayIntervals& top = frontier.queue.top();
  result.bestOpenBound = top.bound;
  result.exact = isLayout(top);
  // Cut short: the better half leads down to a layout to report.
  const RayIntervals layout = result.exact ? top : Descend(top, result);
  result.layout = layout.tblr;
  result.score = layout.bound;
  // A layout met while searching may beat the one the descent ends on.
  if (frontier.bestLayoutScore && *frontier.bestLayoutScore > result.score) {
    result.layout = frontier.bestLayout;
    result.score = *frontier.bestLayoutScore;
  }
  result.seconds = clock.Seconds();
  return result;
}

}  // namespace fieldpot
