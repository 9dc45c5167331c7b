#pragma once

#include <armadillo>
#include <optional>

namespace fieldpot {

// What the feature detectors report for one frame, pixel by pixel: each map
// is height x width (row y, column x), 1 where the pixel shows the feature,
// else 0. A synthetic scene renders them; a user's label image or masks give
// them (images/FrameRecord.h).
struct FeatureMaps {
  arma::Mat<unsigned char> field;     // inside the field's boundary (all 0 when unknown)
  arma::Mat<unsigned char> grass;     // grass, markings included
  arma::Mat<unsigned char> horLines;  // markings through the first vanishing point (along the length)
  arma::Mat<unsigned char> verLines;  // markings through the second vanishing point (across)
  arma::Mat<unsigned char> ellipse;   // the two arcs beside the boxes
  arma::Mat<unsigned char> circle;    // the centre circle
};

}  // namespace fieldpot
