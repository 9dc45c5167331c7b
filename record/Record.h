#pragma once

#include <armadillo>
#include <optional>

#include "fieldpot/ImageFeat.h"
#include "geometry/Camera.h"
#include "record/ImageGeometry.h"
#include "record/Synthesis.h"

namespace fieldpot {

// One image as a record file holds it: the library's record, and what the
// tools can report besides when the file has it. Reading and writing record
// files is featio/RecordFile.h's.
struct Record {
  ImageFeat feat;
  std::optional<arma::Col<long long>> truth;  // the true layout (t, t, b, b, l, l, r, r)
  std::optional<ImageGeometry> geometry;
  std::optional<Camera> camera;  // the view a synthetic record was rendered from
  // What the feature detectors saw, one class per pixel (geometry/Labels.h):
  // height x width (row y, column x) of the image geometry's size.
  std::optional<arma::Mat<unsigned char>> labels;
  // The frame's own colours, for pictures: height x width x 3 (row y, column
  // x, then red, green, blue) of the image geometry's size.
  std::optional<arma::Cube<unsigned char>> frame;
  // The true plane-to-image homography (metres to pixels), when known: what
  // the field's metrics compare a found homography with.
  std::optional<arma::mat33> homography;
  std::optional<Synthesis> synthesis;
};

}  // namespace fieldpot
