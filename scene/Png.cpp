/*
 * Renders a scene's feature maps to an RGB PNG: each pixel takes one colour chosen by class
 * priority, then each overlay's four-sided outline is drawn over it with a round pen, and the
 * buffer is written through libpng's simplified API. The buffer keeps the three bytes of a pixel
 * and all pixels of one image row together in one Armadillo column. That is the row-major layout
 * png_image_write_to_file reads when given a row stride of 0. Segments are clipped to the image
 * before stepping, so stepping is spent only on their visible part.
 */
#include "scene/Png.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "geometry/Layout.h"

namespace fieldpot {

namespace {

// Overlay outlines are drawn as discs of this radius (pixels) every half pixel.
constexpr double kPenRadius = 1.0;

struct Colour {
  unsigned char red, green, blue;
};

// Image as libpng reads it: one column of 3 x width bytes per image row.
using Rgb = arma::Mat<unsigned char>;

// Column y is image row y; x selects three consecutive bytes within that column.
void paint(Rgb& image, arma::uword x, arma::uword y, Colour c) {
  image(3 * x, y) = c.red;
  image(3 * x + 1, y) = c.green;
  image(3 * x + 2, y) = c.blue;
}

Colour colourOf(const SceneMaps& maps, arma::uword y, arma::uword x) {
  // Priority order: a pixel on several maps takes the first match, so lines cover arcs, which
  // cover the circle, grass and field.
  if (maps.horLines(y, x) || maps.verLines(y, x)) return {255, 255, 255};
  if (maps.ellipse(y, x)) return {250, 220, 60};
  if (maps.circle(y, x)) return {90, 180, 255};
  if (maps.grass(y, x)) return {40, 130, 50};
  if (maps.field(y, x)) return {25, 40, 25};
  return {110, 110, 115};
}

// The part of segment a-b inside the image (Liang-Barsky), as parameters
// [enter, leave] of a + s (b - a); enter > leave when it misses the image.
std::pair<double, double> insideImage(const arma::vec2& a, const arma::vec2& b, double width,
                                      double height) {
  // The bounds are pixel edges. On an image 100 wide, a = (-10.5, 5) and b = (9.5, 5) give d =
  // (20, 0); x yields s0 = (-0.5 + 10.5) / 20 = 0.5 and s1 = 5.5, so enter 0.5 and leave 1. On y,
  // d is 0 and 5 lies inside the bounds, so the result is [0.5, 1].
  double enter = 0.0;
  double leave = 1.0;
  const double d[2] = {b(0) - a(0), b(1) - a(1)};
  const double low[2] = {-0.5, -0.5};
  const double high[2] = {width - 0.5, height - 0.5};
  for (int axis = 0; axis < 2; ++axis) {
    const double start = a(static_cast<arma::uword>(axis));
    if (d[axis] == 0.0) {
      // A segment parallel to an axis and outside the image's band on that axis gets an empty
      // range, with enter > leave.
      if (start < low[axis] || start > high[axis]) return {1.0, 0.0};
      continue;
    }
    double s0 = (low[axis] - start) / d[axis];
    double s1 = (high[axis] - start) / d[axis];
    if (s0 > s1) std::swap(s0, s1);
    enter = std::max(enter, s0);
    leave = std::min(leave, s1);
  }
  return {enter, leave};
}

void drawSegment(Rgb& image, const arma::vec2& a, const arma::vec2& b, Colour c) {
  const arma::uword width = image.n_rows / 3;
  const arma::uword height = image.n_cols;
  const auto [enter, leave] =
      insideImage(a, b, static_cast<double>(width), static_cast<double>(height));
  if (enter > leave) return;
  // Only the visible length counts. Two steps per pixel keep consecutive disc centres at most half
  // a pixel apart: a visible length of 10 gives steps = 21, so 22 centres 10 / 21 pixels apart.
  const double length = arma::norm(b - a) * (leave - enter);
  const long long steps = static_cast<long long>(std::ceil(2.0 * length)) + 1;
  const long long reach = static_cast<long long>(std::ceil(kPenRadius));
  for (long long i = 0; i <= steps; ++i) {
    const double s = enter + (leave - enter) * static_cast<double>(i) / static_cast<double>(steps);
    const arma::vec2 p = a + s * (b - a);
    const long long cx = std::llround(p(0));
    const long long cy = std::llround(p(1));
    for (long long x = cx - reach; x <= cx + reach; ++x) {
      for (long long y = cy - reach; y <= cy + reach; ++y) {
        // Box pixels outside the image are skipped, since clipped ends may lie on the half-pixel
        // border and round to the edge.
        if (x < 0 || y < 0 || x >= static_cast<long long>(width) || y >= static_cast<long long>(height)) {
          continue;
        }
        // The box is centred on the rounded point, but each pixel is tested against the exact
        // point, so the disc follows the segment smoothly.
        if (std::hypot(static_cast<double>(x) - p(0), static_cast<double>(y) - p(1)) > kPenRadius) continue;
        paint(image, static_cast<arma::uword>(x), static_cast<arma::uword>(y), c);
      }
    }
  }
}

}  // namespace

void writeScenePng(const std::string& path, const SceneMaps& maps, const RayGeometry& geometry,
                   const std::vector<Overlay>& overlays) {
  const arma::uword width = maps.field.n_cols;
  const arma::uword height = maps.field.n_rows;
  Rgb image(3 * width, height);
  for (arma::uword y = 0; y < height; ++y) {
    for (arma::uword x = 0; x < width; ++x) paint(image, x, y, colourOf(maps, y, x));
  }
  for (const Overlay& overlay : overlays) {
    const arma::mat corners = layoutCorners(geometry, overlay.layout);
    const Colour c{overlay.red, overlay.green, overlay.blue};
    // Corners are joined in order, the last one back to the first, closing the outline.
    for (arma::uword i = 0; i < 4; ++i) drawSegment(image, corners.col(i), corners.col((i + 1) % 4), c);
  }

  // The simplified API wants the structure zeroed except for its version, width, height and
  // format.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.memptr(), 0, nullptr)) {
    // The reason is copied out of png.message before png_image_free releases what libpng still
    // holds and the exception is thrown.
    const std::string reason = png.message;
    png_image_free(&png);
    throw std::runtime_error("writeScenePng: cannot write " + path + ": " + reason);
  }
}

}  // namespace fieldpot
