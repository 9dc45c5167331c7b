#pragma once

#include <armadillo>
#include <array>
#include <string>
#include <vector>

#include "draw/Canvas.h"
#include "geometry/Labels.h"
#include "geometry/RayGeometry.h"

namespace fieldpot {

// Drawing over a canvas: label images, layouts, the field model seen through
// a homography, and a legend. Lines are anti-aliased and `width` pixels
// across (1..kMaxLineWidth); what falls outside the canvas is cut off. Every
// function throws std::invalid_argument "<function>: <problem>" for a bad
// canvas (checkCanvas) or width, and draws nothing then.

constexpr int kMaxLineWidth = 64;

// The colour of each label class (geometry/Labels.h): other pixels dark
// grey, grass dark green, straight markings light grey, the centre circle
// blue, the arcs beside the penalty boxes teal. Muted, so that layouts and
// the field model drawn over them stand out.
constexpr std::array<Colour, label::kLast + 1> kLabelColours{{
    {44, 44, 50},     // label::kOther
    {36, 92, 48},     // label::kGrass
    {190, 190, 190},  // label::kMarking
    {70, 130, 220},   // label::kCircle
    {40, 170, 160},   // label::kArc
}};

// Paints each pixel in the colour of its class. `labels` is height x width
// (row y, column x). Throws std::invalid_argument when its size is not the
// canvas's or a class is past label::kLast.
void drawLabels(Canvas& canvas, const arma::Mat<unsigned char>& labels);

// Paints each pixel in its colour in `frame`: height x width x 3 (row y,
// column x, then red, green, blue), as records keep a frame. Throws
// std::invalid_argument when its size is not the canvas's.
void drawFrame(Canvas& canvas, const arma::Cube<unsigned char>& frame);

// The outline of a layout's field: the parts of its four rays that bound
// it on the field's side of the horizon, between the points where its rays
// cross (geometry/Layout.h, layoutCorners) when those lie there too. With
// `wholeRays`, the layout's four rays are also drawn across the whole
// canvas, one pixel wide. Throws as layoutCorners does for a layout that is
// not one.
void drawLayout(Canvas& canvas, const RayGeometry& geometry, const arma::Col<long long>& layout, Colour colour,
                int width, bool wholeRays = false);

// The markings of the field model (geometry/FieldModel.h: the straight
// segments, the centre circle and the two arcs) carried into the image by the
// plane-to-image homography H. Only what lies in front of the camera is drawn:
// the side of the horizon (the plane line that H sends to infinity) where the
// field's centre lies. Throws std::invalid_argument when H is not finite or
// sends the field's centre to infinity.
void drawFieldModel(Canvas& canvas, const arma::mat33& H, Colour colour, int width);

// A legend: a small dark box with one row per entry, a short line in the
// entry's colour and then its text (printable ASCII).
struct LegendEntry {
  Colour colour;
  std::string text;
};

enum class Corner { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

// Where a legend went, in pixels: columns x .. x + width - 1, rows y .. y +
// height - 1.
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Space between a legend's box and the canvas edges at its corner, pixels.
constexpr int kLegendMargin = 8;

// Draws the legend kLegendMargin pixels in from both edges at `corner` and
// returns its box (on a canvas too small for it, the part outside is cut
// off). No entries draw nothing and return an empty box at the corner.
// Throws std::invalid_argument for text with other characters.
Box drawLegend(Canvas& canvas, const std::vector<LegendEntry>& entries, Corner corner = Corner::kTopLeft);

}  // namespace fieldpot
