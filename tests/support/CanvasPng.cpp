/*
 * Reads a PNG through readFrameImage and copies its pixels into a canvas as interleaved R, G, B
 * bytes, row by row from the top, left to right.
 */
#include "tests/support/CanvasPng.h"

#include "images/FrameImage.h"

namespace fieldpot::testsupport {

Canvas readCanvasPng(const std::string& path) {
  const arma::Cube<unsigned char> frame = readFrameImage(path);
  Canvas canvas = makeCanvas(static_cast<int>(frame.n_cols), static_cast<int>(frame.n_rows));
  std::size_t i = 0;
  for (arma::uword y = 0; y < frame.n_rows; ++y)
    for (arma::uword x = 0; x < frame.n_cols; ++x)
      for (arma::uword c = 0; c < 3; ++c) canvas.rgb[i++] = frame(y, x, c);
  return canvas;
}

}  // namespace fieldpot::testsupport
