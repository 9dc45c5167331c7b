#pragma once

#include <armadillo>
#include <optional>
#include <string>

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

// What randomCamera draws.
struct RandomCameraOptions {
  // false: the default camera moved, turned and zoomed a little, every view
  // showing the whole field (showsField(camera), margin 0). true: also zoomed
  // in up to 2.6 times and turned further, so that many views show only part
  // of the field, a touchline or goal line outside the frame; accepted by
  // showsField(camera, margin). Make their scenes with the same margin
  // (SceneOptions::margin).
  bool partial = false;
  // How far the fans of a partial view reach past the frame, a fraction of
  // its size (showsField); must be above 0 for partial views, unused otherwise.
  double margin = 0.5;
};

// A camera drawn at random (fixed by `seed` and the options), drawn again
// until showsField holds. With the default options the same seed gives the
// same camera as it always has. Throws std::invalid_argument for partial
// views without a margin above 0 (checkMargin's message for a bad one), and
// std::runtime_error if no draw qualifies.
Camera randomCamera(unsigned seed, const RandomCameraOptions& options = {});

// Homography from the field's plane (x, y, 1) to image pixels, H(2, 2) = 1.
arma::mat33 cameraHomography(const Camera& camera);

// Share of the field's area (0..1) that a partial view must show, and how
// long, as a share of the image's width, the longest boundary line in view
// must be.
constexpr double kMinFieldShare = 0.2;
constexpr double kMinBoundaryShare = 0.1;

// Why a scene cannot be made from this camera with ray fans reaching `margin`
// past the frame (a fraction of its size, cut to the room the vanishing
// points leave: geometry/RayGeometry.h, coveringFan), or nothing. Always:
//   - the whole field lies in front of the camera,
//   - the horizon passes above the image,
//   - the first vanishing point lies beside the image (its rays run from top
//     to bottom),
//   - each boundary line's image lies within the fans, 5% of the fan away
//     from its edge rays (the search needs room around it, and the edge rays
//     are not usable positions).
// Enough of the field must be in view: with margin 0 the fans end at the
// frame, so every boundary line crosses it, and the field's centre must be in
// view too (the rule of whole-field scenes, which the default random cameras
// keep). With a margin above 0 a boundary line may lie outside the frame and
// the centre need not show; instead at least one boundary line shows along
// kMinBoundaryShare of the image's width or more, and at least
// kMinFieldShare of the field's area is in view. Throws checkMargin's
// std::invalid_argument for a negative or non-finite margin.
std::optional<std::string> viewProblem(const Camera& camera, double margin = 0.0);

// Whether viewProblem finds none.
bool showsField(const Camera& camera, double margin = 0.0);

}  // namespace fieldpot
