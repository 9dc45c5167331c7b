#pragma once

#include <armadillo>

namespace fieldpot {

// A pinhole camera over the field's plane (z = 0, z up; field coordinates as
// in FieldModel.h), without roll, its principal point at the image centre.
//
// The default stands beside the field (y < 0), off its middle and above it,
// looking across it: every boundary line crosses the 1280 x 720 image, the
// near corners fall outside it and most of the field is in view.
struct Camera {
  arma::vec3 position{38.0, -40.0, 40.0};  // metres
  double pan = 0.20944;   // radians (12 degrees) about the vertical; 0 looks along +y, > 0 turns to +x
  double tilt = 0.55851;  // radians (32 degrees) below the horizontal
  double focal = 1050.0;  // pixels
  int width = 1280;
  int height = 720;
};

// The default camera moved, turned and zoomed at random (fixed by `seed`),
// drawn again until showsField holds. Throws std::runtime_error if no draw
// qualifies.
Camera randomCamera(unsigned seed);

// Homography from the field's plane (x, y, 1) to image pixels, H(2, 2) = 1.
arma::mat33 cameraHomography(const Camera& camera);

// Whether a scene can be made from this camera: the field lies in front of it,
// the horizon passes above the image, the first vanishing point lies beside
// the image (so its rays run from top to bottom), each boundary line crosses
// the image away from its edge rays, and the field's centre is in view.
bool showsField(const Camera& camera);

}  // namespace fieldpot
