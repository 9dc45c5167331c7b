#pragma once

#include <armadillo>
#include <array>

namespace fieldpot {

// The layouts that may be the field: those whose rectangle on the plane has
// about the field's proportions. A projective layout alone has any
// proportions, and far-reaching fans hold many layouts that fit grass and
// markings in part but are no field of 105 x 68 m (a field stretched over
// run-off and stands to the horizon); the camera that the vanishing points
// imply (refine/FieldShapes.h) tells their proportions.
struct FieldShape {
  // The plane distance of each ray of the first fan (position p at p - 1)
  // from the first ray, in any unit, increasing: across the field.
  arma::vec across;
  // The same for the second fan, in the same unit: along the field.
  arma::vec along;
  // The admitted proportions: length along over width across.
  double lowRatio = 0.0;
  double highRatio = 0.0;
  // The admitted widths across, in the unit of `across`: how large the field
  // may be against the camera's height.
  double lowWidth = 0.0;
  double highWidth = 0.0;

  // Whether some layout of the set (a tblr vector) may have admitted
  // proportions: exact for one layout, never false for a set that holds an
  // admitted one.
  bool Admits(const std::array<long long, 8>& set) const;
};

}  // namespace fieldpot
