#pragma once

#include <armadillo>

#include "draw/Canvas.h"
#include "geometry/FieldModel.h"

namespace fieldpot {

// The field's plane seen from straight above: a picture of the frame carried
// onto the plane through a plane-to-image homography, so that where the
// homography is right the frame's markings lie on the field model's.
//
// Pixel (u, v) of a top view of s pixels a metre shows the plane point
//   x = u / s - kTopViewBorder,   y = field::kWidth + kTopViewBorder - v / s
// (metres): x to the right and y up, so that the near touchline (y = 0) lies
// at the bottom, as a camera on the side y < 0 sees it (geometry/Layout.h).
// The view reaches kTopViewBorder metres past the field on every side, so
// that the run-off shows. At 8 pixels a metre it is 921 x 625 pixels and the
// field's corners are pixels (40, 584), (880, 584), (880, 40) and (40, 40).

constexpr double kTopViewBorder = 5.0;
// At most 80 pixels a metre, so that every top view fits a canvas
// (makeCanvas): 9201 x 6241 pixels.
constexpr double kMinPxPerMetre = 1.0;
constexpr double kMaxPxPerMetre = 80.0;
// Pixels that show no part of the picture: neutral and dark, so that the
// markings drawn over a top view stand out on them too.
constexpr Colour kTopViewOutside{20, 20, 20};

struct TopViewSize {
  int width = 0;
  int height = 0;
};

// The top view's size: floor((field::kLength + 2 b) s) + 1 by
// floor((field::kWidth + 2 b) s) + 1 pixels, b = kTopViewBorder. Throws
// std::invalid_argument "topView: <problem>" when s is not a finite number in
// kMinPxPerMetre .. kMaxPxPerMetre.
TopViewSize topViewSize(double pxPerMetre);

// The homography from the plane (metres) to the top view's pixels: the
// mapping above, inverted. Throws as topViewSize does.
arma::mat33 topViewHomography(double pxPerMetre);

// The top view of `image`, a picture of the frame (its colours, or its
// labels' colours), through the plane-to-image homography H: each pixel
// takes the colour of its plane point's image point, interpolated linearly
// between the four pixels around it (OpenCV's warpPerspective). Pixels whose
// plane point lies behind the camera (on the side of the horizon, the plane
// line that H sends to infinity, away from the field's centre) or whose image
// point lies outside `image` are kTopViewOutside. Throws
// std::invalid_argument "topView: <problem>" for a bad canvas
// (checkCanvas), a bad pixels-a-metre (topViewSize) or an H that is not
// finite or sends the field's centre to infinity.
Canvas topView(const Canvas& image, const arma::mat33& H, double pxPerMetre);

}  // namespace fieldpot
