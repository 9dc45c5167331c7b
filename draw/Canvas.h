#pragma once

#include <string>
#include <vector>

namespace fieldpot {

struct Colour {
  unsigned char red = 0;
  unsigned char green = 0;
  unsigned char blue = 0;
};

inline bool operator==(const Colour& a, const Colour& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
inline bool operator!=(const Colour& a, const Colour& b) { return !(a == b); }

// An RGB picture. `rgb` holds three bytes (red, green, blue) per pixel, row by
// row from the top and each row from the left: pixel (x, y) starts at
// rgb[3 * (y * width + x)]. Coordinates are image coordinates as in
// geometry/RayGeometry.h: pixel (x, y) is centred at (x, y).
//
// A canvas is plain data; every function that takes one checks it first
// (checkCanvas).
struct Canvas {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

// Canvases are at most this large on either side and in all.
constexpr int kMaxCanvasSide = 1 << 14;
constexpr long long kMaxCanvasPixels = 1LL << 26;

// A width x height canvas of one colour. Throws std::invalid_argument when a
// side lies outside 1..kMaxCanvasSide or the canvas would hold more than
// kMaxCanvasPixels pixels.
Canvas makeCanvas(int width, int height, Colour fill = {});

// Throws std::invalid_argument "<who>: <problem>" when the canvas breaks the
// limits of makeCanvas or `rgb` does not hold 3 x width x height bytes.
void checkCanvas(const Canvas& canvas, const std::string& who);

// The colour of pixel (x, y). Throws std::invalid_argument for a bad canvas
// or a pixel outside it.
Colour pixelAt(const Canvas& canvas, int x, int y);

}  // namespace fieldpot
