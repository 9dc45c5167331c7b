#pragma once

#include <armadillo>

#include "fieldpot/ImageFeat.h"
#include "geometry/RayGeometry.h"
#include "maps/FeatureMaps.h"

namespace fieldpot {

// The library's record of a frame from its feature maps and ray fans: every
// accumulator is count x count (rows: cells of the first fan, columns: cells
// of the second; maps/CellCounts.h), non-grass and non-field are the
// complements of grass and field within the frame (cells outside the frame
// count nothing), the search space is `tblr`, and the cubes give, for each
// pair of boundary rays of it, the derived rays of the field model
// (geometry/FieldModel.h) by the cross-ratio (maps/RayCubes.h), slices in
// the model's order. Throws std::invalid_argument when the maps are not all
// of one size or a fan has fewer than 4 rays.
ImageFeat featOfMaps(const FeatureMaps& maps, const RayGeometry& geometry, const arma::Col<long long>& tblr);

}  // namespace fieldpot
