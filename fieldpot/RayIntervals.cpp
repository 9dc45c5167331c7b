#include "fieldpot/RayIntervals.h"

#include <utility>

namespace {

// last - first + 1 in unsigned 64-bit arithmetic: the same value as the
// signed difference wherever that is defined, and a two's complement wrap,
// not undefined behaviour, where it would overflow.
long long intervalLength(long long last, long long first) {
  return static_cast<long long>(static_cast<unsigned long long>(last) -
                                static_cast<unsigned long long>(first) + 1ULL);
}

}  // namespace

RayIntervals::RayIntervals() : RayIntervals(0.0) {}

RayIntervals::RayIntervals(double initialBound)
    : bound(initialBound), tblr(arma::zeros<arma::Col<long long>>(8)), rayLen(lengthsOf(tblr)) {}

RayIntervals::RayIntervals(arma::Col<long long> intervals)
    : RayIntervals(std::move(intervals), 0.0) {}

RayIntervals::RayIntervals(arma::Col<long long> intervals, double initialBound)
    : bound(initialBound), tblr(std::move(intervals)), rayLen(lengthsOf(tblr)) {}

void RayIntervals::SetBound(double newBound) { bound = newBound; }

void RayIntervals::SetTblr(arma::Col<long long>& newTblr) {
  // Measured before anything is stored, so a short vector leaves the node as
  // it was.
  arma::Col<long long> lengths = lengthsOf(newTblr);
  tblr = newTblr;
  rayLen = std::move(lengths);
}

arma::Col<long long> RayIntervals::SetRayLen() const { return lengthsOf(tblr); }

arma::Col<long long> RayIntervals::GetRayLen() const { return rayLen; }

arma::uword RayIntervals::findSplitIndex() const {
  const arma::Col<long long> lengths = GetRayLen();
  arma::uword index = 0;
  lengths.max(index);
  return index;
}

bool RayIntervals::operator<(const RayIntervals& other) const { return bound < other.bound; }

arma::Col<long long> RayIntervals::lengthsOf(const arma::Col<long long>& intervals) {
  arma::Col<long long> lengths(4, arma::fill::zeros);
  for (arma::uword i = 0; i < 4; ++i) {
    const long long last = intervals(2 * i + 1);
    const long long first = intervals(2 * i);
    lengths(i) = intervalLength(last, first);
  }
  return lengths;
}
