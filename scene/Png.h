#pragma once

#include <armadillo>
#include <string>
#include <vector>

#include "geometry/RayGeometry.h"
#include "scene/Render.h"

namespace fieldpot {

// A layout to draw over a scene, in one colour.
struct Overlay {
  arma::Col<long long> layout;  // (t, t, b, b, l, l, r, r)
  unsigned char red;
  unsigned char green;
  unsigned char blue;
};

// Writes the rendered scene as an RGB PNG: outside the field grey, grass
// green, other pixels on the field dark, line markings white, arcs yellow,
// the circle blue, and the outline of each overlay's field (where its rays
// cross) in its colour, later overlays on top. Throws std::invalid_argument
// for a bad layout and std::runtime_error naming the path when the file
// cannot be written.
void writeScenePng(const std::string& path, const SceneMaps& maps, const RayGeometry& geometry,
                   const std::vector<Overlay>& overlays);

}  // namespace fieldpot
