#pragma once

// Small PNGs built byte by byte: one good label image and, from its parts,
// one of each kind of damage with the problem every image reader names.

#include <armadillo>
#include <string>
#include <vector>

namespace fieldpot::testsupport {

// A chunk: length, type, data and the CRC over type and data.
std::string pngChunk(const std::string& type, const std::string& data);

// A 4 x 3 grey PNG (8-bit) holding goodPngSamples(), its image data in two
// IDAT chunks, a tEXt chunk after them.
std::string goodPng();
arma::Mat<unsigned char> goodPngSamples();

struct DamagedPng {
  const char* name;
  std::string bytes;
  std::string problem;  // after "<path>: "
};

// Each kind of damage once: IHDR not first, a lower-case ihdr, IDAT not
// contiguous, no IDAT, bytes after IEND, a second signature, a bad CRC, a
// truncated file, a chunk length past the end, and more.
std::vector<DamagedPng> damagedPngs();

// The inputs of issue 30: a PNG whose first chunk is iHDR, with a second
// signature inside; the second with the embedded picture's pixels set to 1.
std::string issue30Crash();
std::string issue30Crafted();

}  // namespace fieldpot::testsupport
