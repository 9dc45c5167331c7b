#pragma once

#include <armadillo>
#include <random>

#include "maps/FeatureMaps.h"

namespace fieldpot {

// What the feature detectors would report for a view of the field: the maps
// of maps/FeatureMaps.h, the field map exact, the others disturbed as the
// render options say.
using SceneMaps = FeatureMaps;

struct RenderOptions {
  double lineWidth = 3.0;     // pixels across a marking, arc or circle
  double noiseRate = 0.0;     // chance that a pixel of the grass, line and curve maps is flipped
  double missingLines = 0.0;  // chance that a 3 m stretch of a marking, arc or circle is missing
  int blobs = 0;              // occluders (players) standing on the field: no grass, no markings

  // What a real stadium shows around the field, all off by default (docs/scenes.md):
  // Metres of grass beyond every boundary line, as far as the advertising
  // boards: the field map stays the field, the grass map takes the run-off.
  double runOff = 0.0;
  // Advertising boards along the edge of the run-off on all four sides, seen
  // by the line detector as one more marking of the family they run along:
  // lineWidth pixels along the boards' foot, continuous (no missing
  // stretches), not grass. Need a run-off above 0.
  bool boards = false;
  // Metres (across the plane) of green stands beyond the far touchline y =
  // 68 (random cameras stand on the side y < 0), starting kStandsSetback
  // behind the run-off: pixels that look like grass, off the field, across
  // the whole image below the horizon.
  double greenStands = 0.0;
};

// The walkway between the boards (the run-off's edge) and the stands, metres.
constexpr double kStandsSetback = 2.0;
// The longest run-off renderMaps takes, metres.
constexpr double kMaxRunOff = 50.0;

// Renders the maps of a width x height view whose plane-to-image homography
// is H, the field's centre in front of the camera (as viewProblem in
// geometry/Camera.h makes sure). The horizon may cross the image: pixels on
// or above it show nothing (no field, grass, stands, boards or markings),
// only the noise of noiseRate. Markings are drawn by
// their distance in the image, to first order through the homography, so
// they keep `lineWidth` pixels near and far. `gen` drives the options'
// randomness; clean options draw nothing from it. The field map is never
// disturbed. Throws std::invalid_argument for a negative line width, a rate
// outside 0..1, a run-off outside 0..kMaxRunOff, a stands' depth that is
// negative or not finite, and boards without a run-off.
SceneMaps renderMaps(const arma::mat33& H, int width, int height, const RenderOptions& options,
                     std::mt19937& gen);

// The maps as one label image (geometry/Labels.h), height x width: grass,
// straight markings of either family, the circle and the arcs as their
// classes, the highest where maps overlap, everything else label::kOther.
// Noise and occluders stay in: the record's counts were taken from the same
// maps.
arma::Mat<unsigned char> labelImage(const SceneMaps& maps);

}  // namespace fieldpot
