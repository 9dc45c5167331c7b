#include "fieldpot/InferenceLoss.h"

#include <cstdint>

#include "fieldpot/PotentialsHelpFunctions.h"

namespace {

// Last row or column of a table with `count` of them, formed from the count
// as an int in 64 bits: an empty table gives a huge index that fails the
// bounds test.
arma::uword lastIndex(arma::uword count) {
  return static_cast<arma::uword>(static_cast<long long>(static_cast<int>(count)) - 1);
}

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

  const int innerColEnd = toRayPos(rays(6));
  const int innerColStart = toRayPos(rays(5));
  const int innerRowEnd = toRayPos(rays(2));
  const int innerRowStart = toRayPos(rays(1));
  const int fieldInside = accumLookUp(field, innerRowStart, innerRowEnd, innerColStart, innerColEnd);

  const int outerColEnd = toRayPos(rays(7));
  const int outerColStart = toRayPos(rays(4));
  const int outerRowEnd = toRayPos(rays(3));
  const int outerRowStart = toRayPos(rays(0));
  const int nonFieldInside = accumLookUp(nonField, outerRowStart, outerRowEnd, outerColStart, outerColEnd);

  // In 64 bits: two 32-bit values of opposite sign can overflow an int.
  const long long nonFieldOutside = static_cast<long long>(nonFieldTotal) - nonFieldInside;
  loss = 2.0 - static_cast<double>(fieldInside) / static_cast<double>(fieldTotal) -
         static_cast<double>(nonFieldOutside) / static_cast<double>(nonFieldTotal);
}
