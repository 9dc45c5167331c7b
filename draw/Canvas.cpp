/*
 * Builds and checks RGB canvases. makeCanvas and checkCanvas share checkSize's limits on each side
 * and on the pixel count, and checkCanvas also requires three bytes per pixel. pixelAt checks the
 * canvas and the coordinates before it reads a pixel's three bytes.
 */
#include "draw/Canvas.h"

#include <stdexcept>
#include <string>

namespace fieldpot {

namespace {

std::string sizeText(long long width, long long height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

void checkSize(long long width, long long height, const std::string& who) {
  if (width < 1 || height < 1 || width > kMaxCanvasSide || height > kMaxCanvasSide) {
    throw std::invalid_argument(who + ": a canvas of " + sizeText(width, height) + ", expected sides 1.." +
                                std::to_string(kMaxCanvasSide));
  }
  // The sides already passed the check above, so this product cannot overflow. A 16384 x 16384
  // canvas passes on each side but is refused here, since 2^28 pixels exceed 2^26.
  if (width * height > kMaxCanvasPixels) {
    throw std::invalid_argument(who + ": a canvas of " + sizeText(width, height) + ", more than " +
                                std::to_string(kMaxCanvasPixels) + " in all");
  }
}

}  // namespace

Canvas makeCanvas(int width, int height, Colour fill) {
  checkSize(width, height, "makeCanvas");
  // The cast comes first so that the byte count is multiplied in size_t, not int.
  Canvas canvas{width, height, std::vector<unsigned char>(3 * static_cast<std::size_t>(width) * height)};
  for (std::size_t i = 0; i < canvas.rgb.size(); i += 3) {
    canvas.rgb[i] = fill.red;
    canvas.rgb[i + 1] = fill.green;
    canvas.rgb[i + 2] = fill.blue;
  }
  return canvas;
}

void checkCanvas(const Canvas& canvas, const std::string& who) {
  checkSize(canvas.width, canvas.height, who);
  const std::size_t bytes = 3 * static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(canvas.height);
  if (canvas.rgb.size() != bytes) {
    throw std::invalid_argument(who + ": a canvas of " + sizeText(canvas.width, canvas.height) + " needs " +
                                std::to_string(bytes) + " bytes, got " + std::to_string(canvas.rgb.size()));
  }
}

Colour pixelAt(const Canvas& canvas, int x, int y) {
  checkCanvas(canvas, "pixelAt");
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) {
    throw std::invalid_argument("pixelAt: pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") lies outside the canvas of " + sizeText(canvas.width, canvas.height));
  }
  // For width 10, pixel (2, 1) starts at byte 3 * (1 * 10 + 2) = 36.
  const std::size_t at = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas.width) +
                              static_cast<std::size_t>(x));
  return {canvas.rgb[at], canvas.rgb[at + 1], canvas.rgb[at + 2]};
}

}  // namespace fieldpot
