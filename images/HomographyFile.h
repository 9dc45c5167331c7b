#pragma once

#include <armadillo>
#include <string>

namespace fieldpot {

// How a homography file is meant. The tool works with the homography from
// the field's plane in metres (x along the length 0 .. 105, y across 0 .. 68,
// origin at a corner; geometry/FieldModel.h) to image pixels; files made for
// other tools often hold its inverse, or use a plane in yards on a 115 x 74
// template.
struct HomographyConvention {
  bool imageToPlane = false;  // the file maps image pixels to the plane
  bool yards = false;         // the plane is the 115 x 74 yard template
};

// The template of the yard convention.
constexpr double kTemplateLength = 115.0;
constexpr double kTemplateWidth = 74.0;

// The plane-to-image homography in metres of H read in `convention`, scaled
// so that its largest entry is 1 in size.
arma::mat33 toMetresPlaneToImage(const arma::mat33& H, const HomographyConvention& convention);

// The inverse: what a file in `convention` would hold for the metre
// plane-to-image homography H.
arma::mat33 fromMetresPlaneToImage(const arma::mat33& H, const HomographyConvention& convention);

// Reads a homography file: nine numbers, row-major, separated by white space
// or commas (a trailing newline or none). Throws std::runtime_error "<file>:
// <problem>" when it cannot be read, holds other than nine numbers, a number
// that is not finite, or a singular matrix (homographyProblem in
// geometry/Homography.h).
arma::mat33 readHomographyFile(const std::string& path, const HomographyConvention& convention);

// The file's matrix as written, checked as readHomographyFile checks it, for
// callers that turn it into metres themselves (images/FrameRequest.h).
arma::mat33 readHomographyNumbers(const std::string& path);

}  // namespace fieldpot
