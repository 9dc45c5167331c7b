/*
 * Turns a frame's six binary feature maps into an ImageFeat. pixelCells places every pixel in a
 * ray cell. Each map is counted per cell and stored as 2-D prefix sums, so a layout's count takes
 * a few lookups. Grass and field also get complements from cellSizes. Field-model coordinates,
 * taken as fractions of the field's width or length, feed rayPositionCube over the tblr intervals,
 * giving derived-ray cubes for each fan.
 */
#include "maps/MapsRecord.h"

#include <array>
#include <stdexcept>
#include <string>

#include "geometry/FieldModel.h"
#include "maps/CellCounts.h"
#include "maps/RayCubes.h"

namespace fieldpot {

namespace {

// Each model coordinate is divided by one field extent: a coordinate of 20 on a length of 100
// gives 0.2.
template <std::size_t n>
arma::vec fractionsOf(const std::array<double, n>& coordinates, double length) {
  arma::vec fractions(n);
  for (arma::uword k = 0; k < n; ++k) fractions(k) = coordinates[k] / length;
  return fractions;
}

}  // namespace

ImageFeat featOfMaps(const FeatureMaps& maps, const RayGeometry& geometry, const arma::Col<long long>& tblr) {
  const arma::uword height = maps.grass.n_rows;
  const arma::uword width = maps.grass.n_cols;
  for (const arma::Mat<unsigned char>* map :
       {&maps.field, &maps.grass, &maps.horLines, &maps.verLines, &maps.ellipse, &maps.circle}) {
    if (map->n_rows != height || map->n_cols != width) {
      throw std::invalid_argument("featOfMaps: the feature maps are not all " + std::to_string(width) + " x " +
                                  std::to_string(height) + " pixels");
    }
  }
  const long long n = geometry.first.count;
  // This asks for 4 rays, above the minimum of 2 that pixelCells itself checks.
  if (n < 4 || geometry.second.count != n) {
    throw std::invalid_argument("featOfMaps: needs two fans of the same count, at least 4 rays");
  }
  const RayFan& first = geometry.first;
  const RayFan& second = geometry.second;
  ImageFeat feat;
  feat.GetInitialTblr() = tblr;
  const PixelCells cells = pixelCells(geometry, static_cast<int>(width), static_cast<int>(height));
  // sizes minus a map's counts gives, per cell, the pixels not set in that map; these are the
  // non-grass and non-field counts below.
  const arma::Mat<long long> sizes = cellSizes(cells);
  const arma::Mat<long long> grass = cellCounts(maps.grass, cells);
  const arma::Mat<long long> inField = cellCounts(maps.field, cells);
  feat.GetGrassAccum() = prefixSums(grass);
  feat.GetNonGrassAccum() = prefixSums(sizes - grass);
  feat.GetFieldAccum() = prefixSums(inField);
  feat.GetNonFieldAccum() = prefixSums(sizes - inField);
  feat.GetVpHorLinesAccum() = prefixSums(cellCounts(maps.horLines, cells));
  feat.GetVpVerLinesAccum() = prefixSums(cellCounts(maps.verLines, cells));
  feat.GetEllipsisAccum() = prefixSums(cellCounts(maps.ellipse, cells));
  feat.GetCircleAccum() = prefixSums(cellCounts(maps.circle, cells));

  // Rows pair with the first fan and the field's width, columns with the second fan and its
  // length. tblr(0..3) hold the first fan's top and bottom intervals, tblr(4..7) the second fan's
  // left and right intervals.
  const arma::vec rows = fractionsOf(field::kRows, field::kWidth);
  const arma::vec columns = fractionsOf(field::kColumns, field::kLength);
  const arma::vec ringRows = fractionsOf(field::kRingRows, field::kWidth);
  const arma::vec ringColumns = fractionsOf(field::kRingColumns, field::kLength);
  feat.GetHorRayPos() = rayPositionCube(first, tblr(0), tblr(1), tblr(2), tblr(3), rows);
  feat.GetVerRayPos() = rayPositionCube(second, tblr(4), tblr(5), tblr(6), tblr(7), columns);
  feat.GetHorRayPosEllipsis() = rayPositionCube(first, tblr(0), tblr(1), tblr(2), tblr(3), ringRows);
  feat.GetVerRayPosEllipsis() = rayPositionCube(second, tblr(4), tblr(5), tblr(6), tblr(7), ringColumns);
  return feat;
}

}  // namespace fieldpot
