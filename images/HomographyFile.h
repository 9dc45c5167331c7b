#pragma once

#include <armadillo>
#include <string>

#include "geometry/HomographyForms.h"

namespace fieldpot {

// Reads a homography file: nine numbers, row-major, separated by white space
// or commas (a trailing newline or none). Throws std::runtime_error "<file>:
// <problem>" when it cannot be read, holds other than nine numbers, a number
// that is not finite, or a singular matrix (homographyProblem in
// geometry/Homography.h). The result is the plane-to-image homography in
// metres of the file's matrix read in `convention` (toMetresPlaneToImage).
arma::mat33 readHomographyFile(const std::string& path, const HomographyConvention& convention);

// The file's matrix as written, checked as readHomographyFile checks it, for
// callers that turn it into metres themselves (images/FrameRequest.h).
arma::mat33 readHomographyNumbers(const std::string& path);

}  // namespace fieldpot
