#pragma once

#include <armadillo>

#include "fieldpot/ImageFeat.h"

// Loss of a set of layouts against the field region of the image: how much
// of the field may fall outside the set's layouts plus how much of the
// non-field may fall inside them, each as a fraction of its total. With counts
// of zero or more, no layout of the set loses more than its set.
class InferenceLoss {
public:
  double loss = 0.0;

  // Stores 2 - IF / TF - (TN - ON) / TN in loss, where
  //   TF, TN  totals of the field (F) and non-field (N) accumulators, both read
  //           at F's last row and column and cut to their low 32 bits;
  //   IF      field count of the inner rectangle (last top to first bottom,
  //           last left to first right), the region every layout covers;
  //   ON      non-field count of the outer rectangle (first top to last
  //           bottom, first left to last right), the region any layout may cover.
  // A single layout that holds exactly the field gives 0.0; one that holds no
  // field and all non-field gives 2.0. A crossed inner rectangle counts 0, so
  // very wide sets give at least 1.
  //
  // rays is a tblr vector; each entry is cut to its low 32 bits. The inner
  // bounds are read in the order 6, 5, 2, 1, then the outer ones 7, 4, 3, 0.
  // TN - ON is exact (it is not cut to 32 bits). Zero totals are not tested:
  // the result is then infinite or NaN and is stored as such.
  //
  // enabled == 0 stores 0.0 and reads neither feat nor rays.
  //
  // Throws Armadillo's "Mat::operator(): index out of bounds" (std::logic_error)
  // for rays of fewer than 8 entries, an empty F, an N smaller than F, or a
  // rectangle bound outside the accumulators; loss then keeps its old value.
  void SetLoss(ImageFeat& feat, arma::Col<long long>& rays, int enabled);
};
