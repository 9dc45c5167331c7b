/*
 * Checks RayIntervals, a node that pairs a double bound with an eight-entry tblr, read as four
 * first/last pairs, and with rayLen, the four interval lengths last - first + 1. The constructors
 * and SetTblr derive rayLen from tblr. SetRayLen computes lengths from the current tblr without
 * storing them, and findSplitIndex returns the first index of the longest length. The tests pin
 * the arithmetic at the limits of long long, the deep copies, and the Armadillo bounds errors on a
 * tblr shorter than eight entries. They also check that operator<, which compares bounds only,
 * makes std::priority_queue hand out the largest bound first.
 */
#include "fieldpot/RayIntervals.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <queue>
#include <random>
#include <type_traits>
#include <vector>

#include "tests/support/ArmaErrors.h"
#include "tests/support/Numbers.h"

namespace {

using namespace fieldpot::testsupport;
using Vec = arma::Col<long long>;

// The size test comes first because Armadillo's element-wise == on vectors of unequal length
// raises an error instead of yielding false.
bool same(const Vec& a, const Vec& b) { return a.n_elem == b.n_elem && arma::all(a == b); }

TEST(RayIntervals, WorkedExampleGivesLengthsAndSplitIndex) {
  // Pairs (3,7), (0,0), (2,5), (10,20) give lengths 7-3+1=5, 0-0+1=1, 5-2+1=4 and 20-10+1=11, so
  // the longest, 11, sits at index 3.
  const RayIntervals node(Vec{3, 7, 0, 0, 2, 5, 10, 20});
  EXPECT_EQ(node.bound, 0.0);
  EXPECT_TRUE(same(node.tblr, Vec{3, 7, 0, 0, 2, 5, 10, 20}));
  EXPECT_TRUE(same(node.rayLen, Vec{5, 1, 4, 11}));
  EXPECT_EQ(node.findSplitIndex(), 3u);
}

TEST(RayIntervals, MembersAreDeclaredBoundTblrRayLen) {
  const RayIntervals node;
  // Addresses compared as integers pin the declaration order bound, tblr, rayLen; with bound
  // first, the object's own address equals bound's.
  const auto address = [](const auto& member) { return reinterpret_cast<std::uintptr_t>(&member); };
  EXPECT_EQ(address(node), address(node.bound));
  EXPECT_LT(address(node.bound), address(node.tblr));
  EXPECT_LT(address(node.tblr), address(node.rayLen));
}

// An all-zero tblr is four (0,0) pairs, each of length 1, which is why the default nodes expect
// ones. The pair (9,8) in the sample tblr gives 8-9+1=0.
TEST(RayIntervals, EveryConstructorBuildsAValidNode) {
  const Vec tblr{1, 4, 6, 6, 2, 3, 9, 8};
  const Vec lengths{4, 1, 2, 0};
  const Vec zeros(8, arma::fill::zeros);
  const Vec ones{1, 1, 1, 1};
  const struct {
    const char* what;
    RayIntervals node;
    double bound;
    Vec tblr, rayLen;
  } cases[] = {
      {"default", RayIntervals(), 0.0, zeros, ones},
      {"bound", RayIntervals(-2.5), -2.5, zeros, ones},
      {"tblr", RayIntervals(tblr), 0.0, tblr, lengths},
      {"tblr and bound", RayIntervals(tblr, 7.25), 7.25, tblr, lengths},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.node.bound, c.bound);
    EXPECT_TRUE(same(c.node.tblr, c.tblr)) << c.node.tblr.t();
    EXPECT_TRUE(same(c.node.rayLen, c.rayLen)) << c.node.rayLen.t();
  }
}

TEST(RayIntervals, DefaultNodesFillContainers) {
  // The vector's size constructor default-constructs each node; four equal lengths of 1 tie, so
  // the first index, 0, wins.
  std::vector<RayIntervals> nodes(3);
  for (const RayIntervals& node : nodes) {
    EXPECT_TRUE(same(node.rayLen, Vec{1, 1, 1, 1}));
    EXPECT_EQ(node.findSplitIndex(), 0u);
  }
}

TEST(RayIntervals, LengthsOfReversedAndExtremeIntervals) {
  const long long lo = LLONG_MIN, hi = LLONG_MAX;
  // Every expected length is last - first + 1 taken modulo 2^64: (0, hi) gives hi + 1, which wraps
  // to lo; (lo, hi) gives -1 + 1 = 0; (hi, lo) gives 1 + 1 = 2.
  const struct { long long first, last, length; } cases[] = {
      {5, 5, 1},
      {5, 4, 0},                // reversed: no clamping, no error
      {-5, -9, -3},
      {lo, lo + 5, 6},
      {hi - 3, hi, 4},
      {0, hi - 1, hi},          // the longest length that fits
      {0, hi, lo},              // would overflow: wraps instead
      {lo, hi, 0},
      {hi, lo, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " .. " << c.last);
    // The interval goes to each of the four places in turn.
    for (arma::uword i = 0; i < 4; ++i) {
      // The other three pairs stay (0,0), so their lengths stay 1 and only slot i carries the
      // case's length.
      Vec tblr(8, arma::fill::zeros);
      tblr(2 * i) = c.first;
      tblr(2 * i + 1) = c.last;
      Vec expected{1, 1, 1, 1};
      expected(i) = c.length;
      EXPECT_TRUE(same(RayIntervals(tblr).rayLen, expected)) << "interval " << i;
    }
  }
}

TEST(RayIntervals, SetRayLenMeasuresTblrWithoutStoring) {
  RayIntervals node(Vec{1, 2, 1, 3, 1, 4, 1, 5});
  node.tblr = Vec{0, 9, 0, 0, 5, 1, -2, 2};  // public: a caller may edit it
  // Pairs (0,9), (0,0), (5,1), (-2,2) give 10, 1, 1-5+1=-3 and 5; the stored rayLen still holds
  // the constructor's 2, 3, 4, 5.
  EXPECT_TRUE(same(node.SetRayLen(), Vec{10, 1, -3, 5}));
  EXPECT_TRUE(same(node.rayLen, Vec{2, 3, 4, 5}));
}

TEST(RayIntervals, GetRayLenReturnsACopy) {
  RayIntervals node(Vec{1, 2, 1, 3, 1, 4, 1, 5});
  // GetRayLen returns by value, so filling the copy with 99 must leave the node's rayLen as it
  // was.
  Vec lengths = node.GetRayLen();
  EXPECT_TRUE(same(lengths, Vec{2, 3, 4, 5}));
  lengths.fill(99);
  EXPECT_TRUE(same(node.rayLen, Vec{2, 3, 4, 5}));
}

TEST(RayIntervals, SplitIndexIsTheFirstLongestInterval) {
  const long long lo = LLONG_MIN;
  const struct { Vec rayLen; arma::uword index; } cases[] = {
      {{4, 9, 9, 2}, 1},
      {{1, 1, 1, 1}, 0},
      {{7, 7, 7, 7}, 0},
      {{5, 1, 4, 11}, 3},
      {{3, 2, 3, 1}, 0},
      {{2, 2, 3, 3}, 2},
      {{-3, -1, -1, -5}, 1},       // reversed intervals only
      {{lo, lo, lo, lo}, 0},       // nothing beats the starting value
      {{lo, lo, lo, lo + 1}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rayLen.t());
    RayIntervals node;
    // rayLen is set directly here, so findSplitIndex is tested on lengths that no tblr produced.
    node.rayLen = c.rayLen;
    EXPECT_EQ(node.findSplitIndex(), c.index);
  }
}

// decltype on an unevaluated call reads the return type without running findSplitIndex.
TEST(RayIntervals, SplitIndexIsAnUnsignedSixtyFourBitIndex) {
  using Index = decltype(RayIntervals().findSplitIndex());
  EXPECT_TRUE(std::is_unsigned_v<Index>);
  EXPECT_EQ(sizeof(Index), 8u);
}

TEST(RayIntervals, SplitIndexOfEmptiedLengthsThrows) {
  RayIntervals node;
  // reset leaves rayLen with no elements; the expected message shows that findSplitIndex goes
  // through Armadillo's max.
  node.rayLen.reset();
  expectArmaError([&] { node.findSplitIndex(); }, "Mat::max(): object has no elements");
}

TEST(RayIntervals, SetBoundKeepsIntervalsAndSetTblrKeepsBound) {
  // SetBound changes only bound, and SetTblr recomputes rayLen from the new pairs but keeps bound:
  // (2,2), (4,9), (3,3), (7,6) give 1, 6, 1, 0.
  RayIntervals node(Vec{1, 2, 1, 3, 1, 4, 1, 5}, 1.5);
  node.SetBound(-4.0);
  EXPECT_EQ(node.bound, -4.0);
  EXPECT_TRUE(same(node.tblr, Vec{1, 2, 1, 3, 1, 4, 1, 5}));
  EXPECT_TRUE(same(node.rayLen, Vec{2, 3, 4, 5}));

  Vec next{2, 2, 4, 9, 3, 3, 7, 6};
  node.SetTblr(next);
  EXPECT_EQ(node.bound, -4.0);
  EXPECT_TRUE(same(node.tblr, next));
  EXPECT_TRUE(same(node.rayLen, Vec{1, 6, 1, 0}));
}

TEST(RayIntervals, SetTblrCopiesAndLeavesItsArgument) {
  RayIntervals node;
  Vec next{1, 3, 2, 2, 1, 1, 4, 5};
  const Vec before = next;
  // The node keeps its own copy: zeroing next afterwards leaves the node's tblr and its lengths 3,
  // 1, 1, 2 unchanged.
  node.SetTblr(next);
  EXPECT_TRUE(same(next, before));
  next.fill(0);
  EXPECT_TRUE(same(node.tblr, before));
  EXPECT_TRUE(same(node.rayLen, Vec{3, 1, 1, 2}));
}

TEST(RayIntervals, CopiesAreDeep) {
  const RayIntervals original(Vec{1, 2, 1, 3, 1, 4, 1, 5}, 2.0);
  // Both SetTblr and direct writes on the copy must leave the original's vectors untouched.
  RayIntervals copy = original;
  Vec other{0, 0, 0, 0, 0, 0, 0, 0};
  copy.SetTblr(other);
  copy.tblr(0) = 42;
  EXPECT_TRUE(same(original.tblr, Vec{1, 2, 1, 3, 1, 4, 1, 5}));
  EXPECT_TRUE(same(original.rayLen, Vec{2, 3, 4, 5}));
}

TEST(RayIntervals, ShortTblrIsRefusedByTheConstructors) {
  const Vec seven{1, 2, 1, 3, 1, 4, 1};
  // The constructors read all eight entries, so seven entries, or none, fail on Armadillo's
  // element bounds check.
  expectArmaError([&] { RayIntervals node(seven); }, kMatBounds);
  expectArmaError([&] { RayIntervals node(seven, 1.0); }, kMatBounds);
  expectArmaError([&] { RayIntervals node(Vec{}); }, kMatBounds);
}

TEST(RayIntervals, ShortTblrLeavesTheNodeUnchanged) {
  const Vec tblr{1, 2, 1, 3, 1, 4, 1, 5};
  const Vec shortOnes[] = {Vec{9, 9, 9, 9, 9, 9, 9}, Vec{9}, Vec{}};
  for (Vec bad : shortOnes) {
    SCOPED_TRACE(bad.n_elem);
    RayIntervals node(tblr, 3.0);
    // A short tblr throws from SetTblr, and bound, tblr and rayLen all keep their earlier values.
    expectArmaError([&] { node.SetTblr(bad); }, kMatBounds);
    EXPECT_EQ(node.bound, 3.0);
    EXPECT_TRUE(same(node.tblr, tblr));
    EXPECT_TRUE(same(node.rayLen, Vec{2, 3, 4, 5}));
  }
}

TEST(RayIntervals, OrderFollowsBoundOnly) {
  const struct { double a, b; bool less; } cases[] = {
      {2.5, 3.0, true}, {3.0, 2.5, false}, {3.0, 3.0, false},
      {-kInf, kInf, true}, {kInf, kInf, false},
      {kNaN, 1.0, false}, {1.0, kNaN, false}, {kNaN, kNaN, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " < " << c.b);
    // Different intervals, so only the bound can decide.
    const RayIntervals a(Vec{1, 9, 1, 9, 1, 9, 1, 9}, c.a);
    const RayIntervals b(Vec{1, 1, 1, 1, 1, 1, 1, 1}, c.b);
    EXPECT_EQ(a < b, c.less);
  }
}

TEST(RayIntervals, PriorityQueueHandsOutTheLargestBoundFirst) {
  // std::priority_queue keeps the greatest element by operator< on top, so with bound as the only
  // key it pops 3, 2, 1.
  std::priority_queue<RayIntervals> queue;
  for (double bound : {1.0, 3.0, 2.0}) queue.push(RayIntervals(bound));
  for (double expected : {3.0, 2.0, 1.0}) {
    ASSERT_FALSE(queue.empty());
    EXPECT_EQ(queue.top().bound, expected);
    queue.pop();
  }
  EXPECT_TRUE(queue.empty());
}

TEST(RayIntervals, PriorityQueueKeepsEachNodeWithItsIntervals) {
  const unsigned seed = 31337;
  SCOPED_TRACE(seed);
  std::mt19937 gen(seed);
  // The fixed seed makes the sequence repeat run to run; ten scores for forty nodes force equal
  // bounds.
  std::uniform_int_distribution<int> score(0, 9);  // few values, so ties occur
  std::priority_queue<RayIntervals> queue;
  for (long long n = 0; n < 40; ++n) {
    const double bound = score(gen);
    // The node's first entry records its bound, so a popped node can be checked.
    queue.emplace(Vec{static_cast<long long>(bound), n, 0, 0, 0, 0, 0, 0}, bound);
  }
  double previous = kInf;
  while (!queue.empty()) {
    const RayIntervals& top = queue.top();
    EXPECT_LE(top.bound, previous);
    // A node whose tblr(0) disagrees with its bound would show that heap moves had separated a
    // bound from its intervals.
    EXPECT_EQ(static_cast<double>(top.tblr(0)), top.bound);
    previous = top.bound;
    queue.pop();
  }
}

}  // namespace
