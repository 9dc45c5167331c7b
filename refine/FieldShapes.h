#pragma once

#include <optional>

#include "record/ImageGeometry.h"
#include "record/Record.h"
#include "search/FieldShape.h"

namespace fieldpot {

// How far a layout's proportions may stray from the field's 105 x 68 m, as a
// factor either way: rays place boundaries to a ray's width (coarse ones far
// past the frame), and a principal point off the frame's centre shifts the
// camera the vanishing points imply.
constexpr double kShapeTolerance = 1.25;

// The camera heights, metres, that a field may be seen from: a camera beside
// the touchline at head height to one high in a stadium's roof. They bound
// how large the field is against the camera's height, the one unit the
// vanishing points give the plane.
constexpr double kLowestCamera = 4.0;
constexpr double kHighestCamera = 120.0;

// The shape rule of a record's fans: the camera behind both vanishing points
// (principal point at the frame's centre, square pixels, its focal length
// from the two plane directions being at right angles) measures every ray's
// place on the plane up to one scale. Empty where no such camera exists (a
// vanishing point at infinity leaves the focal length open; points whose
// directions cannot be at right angles) or for fans of older files, spread
// in angle, whose answers stay as they were.
std::optional<FieldShape> fieldShapeOf(const ImageGeometry& geometry);

// The shape rule of a record: its geometry's, none without one.
std::optional<FieldShape> fieldShapeOf(const Record& record);

}  // namespace fieldpot
