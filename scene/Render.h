#pragma once

#include <armadillo>
#include <random>

#include "images/FeatureMaps.h"

namespace fieldpot {

// What the feature detectors would report for a view of the field: the maps
// of images/FeatureMaps.h, the field map exact, the others disturbed as the
// render options say.
using SceneMaps = FeatureMaps;

struct RenderOptions {
  double lineWidth = 3.0;     // pixels across a marking, arc or circle
  double noiseRate = 0.0;     // chance that a pixel of the grass, line and curve maps is flipped
  double missingLines = 0.0;  // chance that a 3 m stretch of a marking, arc or circle is missing
  int blobs = 0;              // occluders (players) standing on the field: no grass, no markings
};

// Renders the maps of a width x height view whose plane-to-image homography
// is H (the whole image must lie below the horizon). Markings are drawn by
// their distance in the image, to first order through the homography, so
// they keep `lineWidth` pixels near and far. `gen` drives the options'
// randomness; clean options draw nothing from it. The field map is never
// disturbed. Throws std::invalid_argument for a negative line width or a rate
// outside 0..1.
SceneMaps renderMaps(const arma::mat33& H, int width, int height, const RenderOptions& options,
                     std::mt19937& gen);

// The maps as one label image (geometry/Labels.h), height x width: grass,
// straight markings of either family, the circle and the arcs as their
// classes, the highest where maps overlap, everything else label::kOther.
// Noise and occluders stay in: the record's counts were taken from the same
// maps.
arma::Mat<unsigned char> labelImage(const SceneMaps& maps);

}  // namespace fieldpot
