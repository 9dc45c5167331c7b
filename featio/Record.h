#pragma once

#include <armadillo>
#include <optional>

#include "fieldpot/ImageFeat.h"
#include "geometry/RayGeometry.h"
#include "geometry/Camera.h"

namespace fieldpot {

// The rays of an image and its size in pixels: what turns a found layout into
// a homography, an overlap with another layout and a picture.
struct ImageGeometry {
  RayGeometry rays;
  int width = 0;
  int height = 0;
};

// One image as a record file holds it: the library's record, and what the
// tools can report besides when the file has it.
struct Record {
  ImageFeat feat;
  std::optional<arma::Col<long long>> truth;  // the true layout (t, t, b, b, l, l, r, r)
  std::optional<ImageGeometry> geometry;
  std::optional<Camera> camera;  // the view a synthetic record was rendered from
  // What the feature detectors saw, one class per pixel (geometry/Labels.h):
  // height x width (row y, column x) of the image geometry's size.
  std::optional<arma::Mat<unsigned char>> labels;
};

}  // namespace fieldpot
