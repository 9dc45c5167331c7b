/*
 * Fills grassPot with four fractions of grass and non-grass pixels inside or outside a set of
 * layouts, each a rectangle count from innerCount or outerCount over its table's grand total.
 */
#include "fieldpot/Potentials.h"

#include "fieldpot/SetRectangles.h"

void Potentials::SetGrass(ImageFeat& feat, arma::Col<long long>& rays, arma::Col<double>& weights) {
  const arma::Mat<long long>& grass = feat.GetGrassAccum();
  const arma::Mat<long long>& nonGrass = feat.GetNonGrassAccum();
  grassPot.zeros(4);

  const arma::uword lastRow = lastIndex(grass.n_rows);
  const arma::uword lastCol = lastIndex(nonGrass.n_cols);
  // Both totals are read at the grass table's last row and the non-grass table's last column.
  const double grassTotal = static_cast<double>(grass(lastRow, lastCol));
  const double nonGrassTotal = static_cast<double>(nonGrass(lastRow, lastCol));

  // Upper bounds take the largest count for entries that grow with the count
  // (0, 3) and the smallest for those that shrink with it (1, 2).
  const double grassInside = weights(0) > 0 ? outerCount(grass, rays) : innerCount(grass, rays);
  grassPot(0) = grassInside / grassTotal;

  const double nonGrassIn = weights(1) > 0 ? innerCount(nonGrass, rays) : outerCount(nonGrass, rays);
  // Example: TN = 100 and a count of 30 give (100 - 30) / 100 = 0.7, the share of non-grass left
  // outside.
  grassPot(1) = (nonGrassTotal - nonGrassIn) / nonGrassTotal;

  const double grassIn = weights(2) > 0 ? innerCount(grass, rays) : outerCount(grass, rays);
  grassPot(2) = (grassTotal - grassIn) / grassTotal;

  const double nonGrassInside = weights(3) > 0 ? outerCount(nonGrass, rays) : innerCount(nonGrass, rays);
  grassPot(3) = nonGrassInside / nonGrassTotal;
}
