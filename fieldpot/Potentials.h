#pragma once

#include <armadillo>

#include "fieldpot/ImageFeat.h"

// Feature potentials of a set of layouts. A set is a ray vector in the tblr
// layout (8 entries: [first, last] of top, bottom, left, right); each entry is
// cut to its low 32 bits before use. For every potential entry the caller's
// weight chooses the bound: weight > 0 asks for the largest value any layout
// of the set reaches, anything else (0, negative, NaN) for the smallest.
//
// Each method resets its own result vector to zeros, then fills it; the other
// vectors are left alone. Arguments are only read. Failures are Armadillo's
// bounds errors (std::logic_error), which leave the entries computed so far.
class Potentials {
public:
  arma::Col<double> grassPot = arma::zeros<arma::Col<double>>(4);
  arma::Col<double> verLinesPot = arma::zeros<arma::Col<double>>(7);
  arma::Col<double> horLinesPot = arma::zeros<arma::Col<double>>(10);
  arma::Col<double> ellipsisPot = arma::zeros<arma::Col<double>>(3);

  // grassPot, from the grass (G) and non-grass (N) accumulators, with totals
  // TG and TN. "outer" is the rectangle any layout may cover (first top to last
  // bottom, first left to last right), "inner" the one every layout covers
  // (last top to first bottom, last left to first right); c is its count.
  //   0: c / TG          on G; weight > 0: outer, else inner   (grass inside)
  //   1: (TN - c) / TN   on N; weight > 0: inner, else outer   (non-grass outside)
  //   2: (TG - c) / TG   on G; weight > 0: inner, else outer   (grass outside)
  //   3: c / TN          on N; weight > 0: outer, else inner   (non-grass inside)
  // A crossed inner rectangle counts 0. A zero total is not tested (inf/NaN).
  // weights needs 4 entries.
  void SetGrass(ImageFeat& feat, arma::Col<long long>& rays, arma::Col<double>& weights);

  // verLinesPot (7 entries) and horLinesPot (10 entries): line pixels along
  // the rays and the derived rays. Each entry is the largest (weight > 0) or
  // smallest total over the candidate rays s = lo..hi of one feature, divided
  // by its accumulator's grand total. A vertical feature totals rows u..v-1 and
  // columns s-1, s (0-based: the strip along ray s) of the vertical lines
  // accumulator; a horizontal one rows s-1, s and columns p..q-1 of the
  // horizontal one. Reversed bounds give negative totals (see accumLookUpLines).
  //
  // state is [tf, tl, bf, bl, lf, ll, rf, rl]. H(i, j, k) and V(i, j, k) are
  // derived positions read with getRayPosFromCR from GetHorRayPos and
  // GetVerRayPos, cut to 32 bits; X?Y is X unless X is 0 (missing), else Y.
  // Hk = H(tf,bf,k)?tf .. H(tl,bl,k)?bl and Vk = V(lf,rf,k)?lf .. V(ll,rl,k)?rl.
  //
  //   verLinesPot  candidates          weight > 0: u, v               else: u, v
  //   0, 3, 6      lf..ll, V3, rf..rl  tf, bl                         tl, bf
  //   1, 5         V1, V5              H(tf,bf,2)?tf, H(tl,bl,3)?bl   H(tl,bl,2)?tl, H(tf,bf,3)?bf
  //   2, 4         V2, V4              H(tf,bf,1)?tf, H(tl,bl,4)?bl   H(tl,bl,1)?tl, H(tf,bf,4)?bf
  //   In rows 1, 2, 4, 5 a lower bound with v < u is 0 (after its lookup).
  //
  //   horLinesPot  candidates          weight > 0: p, q               else: p, q
  //   0, 9         tf..tl, bf..bl      lf, rl                         ll, rf
  //   1, 4         H1, H4              lf, V(ll,rl,2)?rl              ll, V(lf,rf,2)?rf
  //   2, 3         H2, H3              lf, V(ll,rl,1)?rl              ll, V(lf,rf,1)?rf
  //   5, 8         H1, H4              V(lf,rf,4)?rl, rl              V(ll,rl,4)?rl, rf
  //   6, 7         H2, H3              V(lf,rf,5)?rl, rl              V(ll,rl,5)?rl, rf
  //
  // A range with hi = lo or hi = lo - 1 has the one candidate hi. Candidates
  // must lie in 2..n-1 and bounds in 1..n of the accumulator's dimension;
  // outside, "Mat::elem(): index out of bounds" (or the cube and vpnum errors
  // of getRayPosFromCR). hi <= lo - 2 throws "arma::memory::acquire():
  // requested size is too large". Both totals are read at the horizontal
  // accumulator's last index: a smaller vertical one throws "Mat::operator():
  // index out of bounds" there; a zero total gives inf or NaN.
  // verWeights needs 7 entries, horWeights 10, state 8; a missing one throws
  // "Mat::operator(): index out of bounds" when it is reached, leaving the
  // entries computed so far unnormalised.
  void SetLines(ImageFeat& feat, arma::Col<long long>& state, arma::Col<double>& verWeights,
                arma::Col<double>& horWeights);

  // ellipsisPot (3 entries): ellipse (E) and circle (C) pixels in a ring, an
  // outer rectangle minus an inner one, divided by the accumulator's total.
  // Edges per axis, looked up rows first in this order: outer start, inner
  // start, inner end, outer end, read at slice k of the horizontal ellipsis
  // cube (HE k), the vertical ellipsis cube (VE k) or the vertical
  // ray-position cube (VR k):
  //   0: E; rows HE 1..4; columns VR 2, VR 2, VE 1, VE 2   (open at its start)
  //   1: C; rows HE 1..4; columns VE 3, VE 4, VE 5, VE 6   (closed ring)
  //   2: E; rows HE 1..4; columns VE 7, VE 8, VR 4, VR 4   (open at its end)
  // With L the set's first positions and U its last:
  //   weight > 0: outer start and inner end from L, inner start and outer end
  //     from U; the outer span is widened to hold the inner one.
  //   else:       outer start and inner end from U, inner start and outer end
  //     from L; the inner span is clipped to the outer one.
  // Entry = (outer count - inner count) / T, T being the accumulator's element
  // at the ellipsis accumulator's last row and column; 0 when T <= 0. A cube
  // whose slice count the lookups reject prints their line and gives 1.
  // Order: rays (8 entries) are read before ellipsisPot is reset; entry k is
  // finished before weights(k + 1) is read (weights needs 3 entries); the raw
  // count is stored before T is read, so a failing total read leaves it there.
  void SetEllipsis(ImageFeat& feat, arma::Col<long long>& rays, arma::Col<double>& weights);
};
