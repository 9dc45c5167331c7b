#pragma once

#include <armadillo>
#include <string>
#include <vector>

namespace fieldpot {

// The field model's markings (FieldModel.h) as points on the plane, for
// fitting a homography to a label image and for measuring one: every
// straight marking, the centre circle and the two arcs is an element, each
// sampled about every `step` metres, both ends of a segment and of an arc
// included.
struct MarkingPoints {
  arma::mat points;                  // 2 x n, metres
  std::vector<unsigned char> label;  // per point: the class a label image gives it (geometry/Labels.h)
  std::vector<int> element;          // per point: its element, 0 .. names.size() - 1
  std::vector<std::string> names;    // per element: "y=0 x=0..105", "x=52.5 y=0..68", "circle", "arc 1", "arc 2"
};

// Throws std::invalid_argument "markingPoints: step must be a number of
// metres in 0.01..10, got <s>".
MarkingPoints markingPoints(double step = 0.5);

}  // namespace fieldpot
