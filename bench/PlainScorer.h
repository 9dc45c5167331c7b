#pragma once

#include <armadillo>

#include "fieldpot/ImageFeat.h"
#include "search/Weights.h"

namespace fieldpot {

// The floor the library could reach: NodeScorer::Bound computed straight from
// the record's tables with plain loops and unchecked reads of their memory (no
// bounds tests, no index columns, no temporaries). It gives the same value bit
// for bit, but checks nothing, so it only serves sets inside the record's
// initial tblr vector and tables, and weights that validateWeights accepts.
// The benchmarks measure against it; the tests check NodeScorer against it,
// bit for bit. The library itself reads every entry through its bounds tests.
//
// Keeps pointers into the record's tables, which must outlive the scorer and
// keep their memory.
class PlainScorer {
public:
  PlainScorer(const ImageFeat& feat, const Weights& weights);

  double Bound(const arma::Col<long long>& tblr) const;

  // Column-major view of an accumulator.
  struct Table {
    const long long* mem;
    long long rows, cols;
    long long operator()(long long i, long long j) const { return mem[i + j * rows]; }
  };

  // A ray-position cube with the interval origins of its two rays.
  struct Cube {
    const long long* mem;
    long long rows, sliceSize;
    long long rowOrigin, colOrigin;
    // Derived position `slice` (1-based) of the ray pair (p, q), cut to 32 bits.
    int operator()(int p, int q, int slice) const;
  };

private:
  double grass(const int* ray) const;
  double lines(const int* ray) const;
  double ellipsis(const int* ray) const;
  double loss(const int* ray) const;

  Table grass_, nonGrass_, horLines_, verLines_, ellipsis_, circle_, field_, nonField_;
  Cube horPos_, verPos_, horEllipsis_, verEllipsis_;
  Weights weights_;
  bool useGrass_, useLines_, useEllipsis_;
};

}  // namespace fieldpot
