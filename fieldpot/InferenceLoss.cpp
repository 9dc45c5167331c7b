#include "fieldpot/InferenceLoss.h"

#include <cstdint>

#include "fieldpot/SetRectangles.h"

namespace {

// Totals are held as 32-bit ints, like the rectangle counts they are set
// against.
int lowBits(long long total) { return static_cast<int>(static_cast<std::uint32_t>(total)); }

}  // namespace

void InferenceLoss::SetLoss(ImageFeat& feat, arma::Col<long long>& rays, int enabled) {
  if (enabled == 0) {
    loss = 0.0;
    return;
  }
  const arma::Mat<long long>& field = feat.GetFieldAccum();
  const arma::Mat<long long>& nonField = feat.GetNonFieldAccum();

  const arma::uword lastRow = lastIndex(field.n_rows);
  const arma::uword lastCol = lastIndex(field.n_cols);
  const int fieldTotal = lowBits(field(lastRow, lastCol));
  const int nonFieldTotal = lowBits(nonField(lastRow, lastCol));

  const int fieldInside = innerCount(field, rays);
  const int nonFieldInside = outerCount(nonField, rays);

  // In 64 bits: two 32-bit values of opposite sign can overflow an int.
  const long long nonFieldOutside = static_cast<long long>(nonFieldTotal) - nonFieldInside;
  loss = 2.0 - static_cast<double>(fieldInside) / static_cast<double>(fieldTotal) -
         static_cast<double>(nonFieldOutside) / static_cast<double>(nonFieldTotal);
}
