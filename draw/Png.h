#pragma once

#include <armadillo>
#include <string>

#include "draw/Canvas.h"

namespace fieldpot {

// Writes the canvas as an 8-bit RGB PNG. The file appears whole or not at
// all (files/AtomicWrite.h). Throws std::invalid_argument for a bad canvas (checkCanvas) and
// std::runtime_error "<path>: cannot write: <reason>" when the file cannot be
// written.
void writePng(const std::string& path, const Canvas& canvas);

// Reads a PNG of 8-bit RGB or grey samples or of a palette (with or without
// alpha) as RGB: grey g reads as (g, g, g), palette entries as their
// colours, alpha is dropped; samples are taken as stored, no gamma applied.
// Throws
// std::runtime_error "<path>: <problem>" when the file cannot be opened, is
// not a PNG, is truncated or damaged, has samples of another depth, or is
// larger than makeCanvas allows.
Canvas readPng(const std::string& path);

// Reads a PNG of one 8-bit channel as it is stored: a grey image's values, or
// a palette image's indices (of up to 8 bits), not its colours; the classes
// of a label image or the pixels of a mask. Height x width (row y, column x).
// Throws std::runtime_error "<path>: <problem>" as readPng does, and for
// colour images: "<path>: an RGB image, expected grey values or a palette".
arma::Mat<unsigned char> readPngSamples(const std::string& path);

}  // namespace fieldpot
