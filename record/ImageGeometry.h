#pragma once

#include "geometry/RayGeometry.h"

namespace fieldpot {

// The rays of an image and its size in pixels: what turns a found layout into
// a homography, an overlap with another layout and a picture.
struct ImageGeometry {
  RayGeometry rays;
  int width = 0;
  int height = 0;
};

}  // namespace fieldpot
