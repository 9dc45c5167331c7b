#pragma once

#include <armadillo>
#include <string>

#include "images/ImageStructure.h"

namespace fieldpot {

// Label images and masks larger than this on either side, or in all, are
// refused before they are decoded; files longer than kMaxPngFileBytes are not
// read at all.
constexpr long long kMaxPngSide = 1 << 14;
constexpr long long kMaxPngPixels = 1LL << 26;
constexpr long long kMaxPngFileBytes = 1LL << 28;

// Reads a PNG of one 8-bit channel as it is stored: a grey image's values, or
// a palette image's indices (of up to 8 bits), not its colours; the classes
// of a label image or the pixels of a mask. Height x width (row y, column x).
// Alpha is dropped; ancillary chunks (gamma, colour profiles, text) are not
// read. The file's structure is checked first (checkPngStructure), and
// libpng's warnings about the stream are refusals, not silence.
// Throws std::runtime_error "<path>: <problem>":
//   "cannot open: <reason>", "cannot read: <reason>", "not a PNG file",
//   the structure's problems (images/ImageStructure.h),
//   "<n>-bit samples, expected 8-bit",
//   "<w> x <h> pixels, larger than the 16384 a side and 67108864 in all that
//   are read", "an RGB image, expected grey values or a palette",
//   "damaged: <libpng's words>" for what libpng refuses or warns about,
//   "damaged: palette index <i> at pixel (<x>, <y>) beyond the palette's <n>
//   colours".
arma::Mat<unsigned char> readPngSamples(const std::string& path);

namespace detail {

// The colours of a PNG whose structure checkPngStructure has passed, for
// readFrameImage: height x width x 3 (red, green, blue); grey read as
// (g, g, g), palette entries as their colours, alpha dropped, 16-bit samples
// scaled to 8 bits and fewer bits widened, no gamma applied. Throws
// std::runtime_error "<path>: damaged: <problem>" as readPngSamples does.
arma::Cube<unsigned char> decodePngColours(const std::string& path, const ImageBytes& bytes);

}  // namespace detail

}  // namespace fieldpot
