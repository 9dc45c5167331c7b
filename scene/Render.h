#pragma once

#include <armadillo>
#include <random>

namespace fieldpot {

// What the feature detectors would report for a view of the field, pixel by
// pixel: each map is height x width (row y, column x), 1 where the pixel shows
// the feature, else 0.
struct SceneMaps {
  arma::Mat<unsigned char> field;     // inside the field's boundary
  arma::Mat<unsigned char> grass;     // the field, less occluders, plus noise
  arma::Mat<unsigned char> horLines;  // markings through the first vanishing point (y = const)
  arma::Mat<unsigned char> verLines;  // markings through the second vanishing point (x = const)
  arma::Mat<unsigned char> ellipse;   // the two arcs beside the boxes
  arma::Mat<unsigned char> circle;    // the centre circle
};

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
