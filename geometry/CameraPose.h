#pragma once

#include <armadillo>

#include "geometry/Camera.h"

namespace fieldpot {

// The camera behind a plane-to-image homography, as geometry/Camera.h states
// cameras (field coordinates of FieldModel.h, z up, the camera above the
// plane; principal point at the frame's centre, square pixels, no skew).
// For the homography of such a camera, cameraHomography(pose.camera) gives it
// back up to rounding; a homography found otherwise (8 degrees of freedom to
// the camera's 7) gets a near camera: its focal length fits both conditions
// a rotation puts on the homography by least squares, and its rotation is
// the nearest to the one the homography implies.
struct CameraPose {
  Camera camera;
  // How much the focal length moves, relative, when four image points spread
  // over the ground in view move by one pixel (root mean square over the
  // eight moves). Small where the view fixes the focal length; large where an
  // axis of the field is nearly parallel to the image plane, or the plane
  // itself is.
  double focalSpread = 0.0;
  // 1 / (1 + (focalSpread / kFocalSpreadScale)^2), in [0, 1]; 0 when the
  // homography admits no real focal length (then camera.focal is that of the
  // nearest view that does, and the rest follow from it).
  double confidence = 0.0;
};

// focalSpread at which the confidence is one half: one pixel moving the
// focal length by 2 %.
constexpr double kFocalSpreadScale = 0.02;

// The camera of H (field plane in metres to pixels of a width x height
// frame). Throws std::invalid_argument "cameraOfHomography: ..." naming the
// bad value when H is no homography (homographyProblem) or the size is not
// positive.
CameraPose cameraOfHomography(const arma::mat33& H, int width, int height);

}  // namespace fieldpot
