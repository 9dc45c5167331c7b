#pragma once

#include <armadillo>
#include <string>

namespace fieldpot {

// Frames larger than this on either side, or in all, are refused before they
// are decoded: 2^24 pixels (a 5K frame) keep the frame's 3 bytes a pixel
// within what a record file holds in one dataset.
constexpr long long kMaxFrameSide = 1 << 14;
constexpr long long kMaxFramePixels = 1LL << 24;
// Files longer than this are not read at all.
constexpr long long kMaxFrameFileBytes = 1LL << 28;

// Reads a PNG or JPEG frame as its colours: height x width x 3 (row y,
// column x, then red, green, blue), as label images are held (row y, column
// x). Grey images read as (g, g, g), palette PNGs as their colours, alpha is
// dropped, 16-bit samples are scaled to 8 bits, and pixels are taken as
// stored: no gamma, and an EXIF orientation is not applied, so that the
// frame lines up with a label image made from the same pixels.
//
// The file's structure is checked before anything is decoded
// (images/ImageStructure.h): a PNG's chunks, a JPEG's segments up to its
// picture data and the end-of-image marker after it. A PNG is then decoded
// by libpng as label images are (images/PngImage.h), its warnings refused;
// a JPEG by OpenCV, which alone would decode a truncated JPEG without
// complaint (the missing part filled in from the last block read). JPEG has
// no checksum, so damage inside its compressed data that keeps the
// structure decodes to whatever libjpeg makes of it (smeared or grey
// blocks), as in every JPEG reader.
//
// Throws std::runtime_error "<path>: <problem>" when the file cannot be read,
// is no PNG or JPEG ("not a PNG or JPEG image"), is truncated or damaged, or
// is larger than the limits above.
arma::Cube<unsigned char> readFrameImage(const std::string& path);

}  // namespace fieldpot
