#pragma once

#include <armadillo>
#include <array>
#include <string>
#include <vector>

#include "geometry/Camera.h"
#include "scene/Render.h"

namespace fieldpot {

// The synthetic views the vanishing-point estimate is measured on
// (docs/vanishing-points.md, "Synthetic views"): 1280 x 720 frames with the
// horizon 0, 50 and 100 px above the frame and 100 px inside it; the
// touchlines' point about 3,000, 10,000 and 50,000 px from the centre and at
// infinity; roll -5, 0 and +5 degrees; views zoomed on the left box, the left
// half, the centre circle, the right half, the right box and the near
// touchline, and zoomed views showing two markings of one family and one of
// the other; each clean and in the hard preset's stadium (run-off, boards,
// stands, noise, missing stretches, players: scene/Presets.h).
struct VanishingPointView {
  std::string name;  // e.g. "horizon 50 px above the frame"
  Camera camera;
  bool clutter = false;
  RenderOptions render;  // clean, or the hard preset's
  unsigned seed = 1;     // of the render's randomness
};

// Every view, each clean and then cluttered; the same list on every call.
std::vector<VanishingPointView> vanishingPointViews();

// The view's label image (scene/Render.h, labelImage), height x width.
arma::Mat<unsigned char> viewLabels(const VanishingPointView& view);

// A straight marking counts as in view when at least this many pixels of its
// line (the field model's segments on it, projected and clipped to the frame)
// lie in the frame.
constexpr double kMarkingInView = 60.0;

// Straight markings of the field model (geometry/FieldModel.h) in view
// through H in a width x height frame, counted by line (a box side seen at
// both ends of the field is one line): {along the field, across it}.
std::array<int, 2> markingsInView(const arma::mat33& H, int width, int height,
                                  double minPixels = kMarkingInView);

// Angle, radians in [0, pi/2], between the directions that the homogeneous
// image points a and b (x, y, w; w = 0 at infinity) stand for, seen by a
// camera of `focal` pixels with its principal point at the frame's centre:
// the angle between K^-1 a and K^-1 b taken as lines through the camera.
double viewAngle(const arma::vec3& a, const arma::vec3& b, double focal, int width, int height);

}  // namespace fieldpot
