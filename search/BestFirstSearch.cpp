/*
 * Runs a best-first branch and bound over the record's initial tblr vector. Run pushes the whole
 * space as one node, and Expand repeatedly pops the highest bound and splits it with splitHalves
 * along its longest interval. Push drops sets that Admits rejects, scores the rest, and records
 * the best single layout it meets. When a budget stops Expand early, Descend greedily follows the
 * better half from the top node down to one layout. Score writes each set into the reused member
 * set_ before calling the scorer, so it changes object state.
 */
#include "search/BestFirstSearch.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "fieldpot/ReadOnly.h"
#include "geometry/Tblr.h"

namespace fieldpot {

namespace {

using Tblr = std::array<long long, 8>;

// RayIntervals' interval length, in wrapping 64 bits.
long long lengthOf(const Tblr& tblr, int i) {
  // The subtraction is done unsigned so that an overflow wraps instead of being undefined; for
  // first 3 and last 5 the length is 3.
  return static_cast<long long>(static_cast<unsigned long long>(tblr[2 * i + 1]) -
                                static_cast<unsigned long long>(tblr[2 * i]) + 1ULL);
}

bool isLayout(const Tblr& tblr) {
  for (int i = 0; i < 4; ++i) {
    // A set is a single layout only when each of its four intervals holds exactly one position.
    if (lengthOf(tblr, i) != 1) return false;
  }
  return true;
}

// RayIntervals::findSplitIndex: the longest interval, the first of equals.
int splitIndex(const Tblr& tblr) {
  int index = 0;
  long long longest = lengthOf(tblr, 0);
  for (int i = 1; i < 4; ++i) {
    // The strict comparison keeps the first of equal lengths: lengths {4, 6, 6, 1} give index 1.
    if (lengthOf(tblr, i) > longest) {
      longest = lengthOf(tblr, i);
      index = i;
    }
  }
  return index;
}

// The two halves of the longest interval; the lower half keeps the middle
// position when the length is odd.
std::pair<Tblr, Tblr> splitHalves(const Tblr& tblr) {
  const int i = splitIndex(tblr);
  const long long first = tblr[2 * i];
  const long long last = tblr[2 * i + 1];
  // For first 2 and last 4 this gives mid 3, so the halves are [2, 3] and [4, 4]; for last 5 they
  // are [2, 3] and [4, 5].
  const long long mid = first + (last - first) / 2;
  std::pair<Tblr, Tblr> halves{tblr, tblr};
  halves.first[2 * i + 1] = mid;
  halves.second[2 * i] = mid + 1;
  return halves;
}

arma::Col<long long> columnOf(const Tblr& tblr) { return arma::Col<long long>(tblr.data(), 8); }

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
  // A reported problem carries the dataset name and its description, and both go into the message
  // after `who`.
  if (auto problem = searchSpaceProblem(view)) {
    throw std::invalid_argument(std::string(who) + ": " + problem->dataset + ": " + problem->problem);
  }
}

BestFirstSearch::BestFirstSearch(const ImageFeat& feat, const Weights& weights, std::optional<FieldShape> shape)
    : feat_(feat), scorer_(feat, weights), set_(8), shape_(std::move(shape)) {
  validateSearchSpace(feat_, "BestFirstSearch");
}

double BestFirstSearch::Score(const Tblr& tblr) {
  // set_ is reused for every score, so no vector is allocated per node.
  std::copy(tblr.begin(), tblr.end(), set_.begin());
  return scorer_.Bound(set_);
}

bool BestFirstSearch::Admits(const Tblr& tblr) const {
  return holdsProperLayout(tblr) && (!shape_ || shape_->Admits(tblr));
}

void BestFirstSearch::Push(Frontier& frontier, const Tblr& tblr, SearchResult& result) {
  if (!Admits(tblr)) return;
  const double bound = Score(tblr);
  ++result.nodesScored;
  // The best layout is kept whenever it is pushed, even if it is never popped, so Run can compare
  // it with the final answer.
  if (isOneLayout(tblr) && (!frontier.bestLayoutScore || bound > *frontier.bestLayoutScore)) {
    frontier.bestLayoutScore = bound;
    frontier.bestLayout = tblr;
  }
  frontier.queue.push(Node{tblr, bound});
  result.maxQueueSize = std::max(result.maxQueueSize, frontier.queue.size());
}

void BestFirstSearch::Expand(Frontier& frontier, const SearchOptions& options, SearchClock& clock,
                             SearchResult& result) {
  // A proper set always has a proper half, so the queue never runs dry before
  // a layout reaches the top.
  while (!frontier.queue.empty() && !isLayout(frontier.queue.top().tblr)) {
    // A maxNodes of 0 means there is no node limit, and the limit counts pops, not scores.
    const bool outOfNodes = options.maxNodes > 0 && result.nodesPopped >= options.maxNodes;
    if (outOfNodes || clock.OutOfTime()) return;
    // Progress is reported once per pop, before the top node is removed.
    clock.Report({result.nodesScored, result.nodesPopped, frontier.queue.top().bound, frontier.bestLayoutScore, 0.0});
    const Tblr node = frontier.queue.top().tblr;
    frontier.queue.pop();
    ++result.nodesPopped;
    const auto [low, high] = splitHalves(node);
    Push(frontier, low, result);
    Push(frontier, high, result);
  }
}

BestFirstSearch::Node BestFirstSearch::Descend(Node node, SearchResult& result) {
  while (!isLayout(node.tblr)) {
    const auto [low, high] = splitHalves(node.tblr);
    const bool lowProper = Admits(low);
    const bool highProper = Admits(high);
    const double lowBound = lowProper ? Score(low) : 0.0;
    const double highBound = highProper ? Score(high) : 0.0;
    // Only the admitted halves count as scored.
    result.nodesScored += static_cast<std::size_t>(lowProper) + static_cast<std::size_t>(highProper);
    // On equal bounds the lower half is followed.
    if (lowProper && (!highProper || lowBound >= highBound)) {
      node = Node{low, lowBound};
    } else {
      node = Node{high, highBound};
    }
  }
  return node;
}

SearchResult BestFirstSearch::Run(const SearchOptions& options) {
  SearchClock clock(options);
  SearchResult result;
  Frontier frontier;
  const arma::Col<long long>& space = readOnly(feat_).GetInitialTblr();
  Tblr start;
  std::copy(space.begin(), space.begin() + 8, start.begin());
  Push(frontier, start, result);
  Expand(frontier, options, clock, result);
  if (frontier.queue.empty()) {
    // The shape admits no layout of the space: search it as it is.
    shape_.reset();
    // The counters in result keep growing across both passes, while the shaped pass's best layout
    // is discarded.
    frontier = Frontier{};
    Push(frontier, start, result);
    Expand(frontier, options, clock, result);
  }

  const Node& top = frontier.queue.top();
  result.bestOpenBound = top.bound;
  result.exact = isLayout(top.tblr);
  // Cut short: the better half leads down to a layout to report.
  const Node layout = result.exact ? top : Descend(top, result);
  result.layout = columnOf(layout.tblr);
  result.score = layout.bound;
  // A layout met while searching may beat the one the descent ends on.
  if (frontier.bestLayoutScore && *frontier.bestLayoutScore > result.score) {
    result.layout = columnOf(frontier.bestLayout);
    result.score = *frontier.bestLayoutScore;
  }
  result.seconds = clock.Seconds();
  return result;
}

}  // namespace fieldpot
