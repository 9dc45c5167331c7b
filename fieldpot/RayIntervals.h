#pragma once

#include <armadillo>

// One node of the best-first search over field layouts: a set of layouts as a
// tblr vector (8 entries: [first, last] of the top, bottom, left and right ray
// intervals, closed), the number of positions in each interval, and the score
// bound the caller gave the set.
//
// Invariant: rayLen holds the lengths of the current tblr. bound is separate:
// replacing the intervals keeps it, setting it keeps them.
//
// A tblr vector of fewer than 8 entries is refused with Armadillo's
// "Mat::operator(): index out of bounds" (std::logic_error, printed as
// "error: <message>" first); a constructor then builds nothing and SetTblr
// leaves the node as it was.
//
// Nodes order by bound only, so std::priority_queue<RayIntervals> hands out
// the largest bound first.
class RayIntervals {
public:
  double bound;
  arma::Col<long long> tblr;
  // Positions per interval, top, bottom, left, right: last - first + 1.
  // Example: tblr (3, 7, 0, 0, 2, 5, 10, 20) gives (5, 1, 4, 11). A reversed
  // interval gives 0 or less; differences too large for 64 bits wrap.
  arma::Col<long long> rayLen;

  // An empty-looking node that is still valid: tblr of eight zeros, so every
  // interval holds one position and rayLen is (1, 1, 1, 1). Containers and
  // queues need a default.
  RayIntervals();
  explicit RayIntervals(double initialBound);
  explicit RayIntervals(arma::Col<long long> intervals);
  RayIntervals(arma::Col<long long> intervals, double initialBound);

  void SetBound(double newBound);
  // Stores a copy of newTblr and its lengths; bound is kept.
  void SetTblr(arma::Col<long long>& newTblr);

  // Lengths of the current tblr; stores nothing. Reads each interval's last
  // position before its first.
  arma::Col<long long> SetRayLen() const;
  arma::Col<long long> GetRayLen() const;

  // The interval to split next (0 top, 1 bottom, 2 left, 3 right): the longest
  // in rayLen, the lowest index among equals. It does not check that the
  // interval can still be split: four intervals of length 1 give 0.
  // Throws "Mat::max(): object has no elements" if rayLen has been emptied.
  arma::uword findSplitIndex() const;

  // bound < other.bound; false whenever a bound is NaN.
  bool operator<(const RayIntervals& other) const;

private:
  static arma::Col<long long> lengthsOf(const arma::Col<long long>& intervals);
};
