/*
 * Converts homographies between the tool's metre plane-to-image form and the conventions of
 * HomographyConvention. An image-to-plane matrix is handled by inversion, and the yard template by
 * a scale on each axis. toMetresPlaneToImage and fromMetresPlaneToImage undo each other up to
 * scale, and homographyIn rescales the latter's result for reporting.
 */
#include "geometry/HomographyForms.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "geometry/FieldModel.h"
#include "geometry/Homography.h"

namespace fieldpot {

namespace {

// Metres to template units on each axis.
arma::mat33 metresToTemplate() {
  // Takes a metre point to template units: (105, 68) goes to (115, 74).
  return arma::mat33{{kTemplateLength / field::kLength, 0.0, 0.0},
                     {0.0, kTemplateWidth / field::kWidth, 0.0},
                     {0.0, 0.0, 1.0}};
}

arma::mat33 normalised(const arma::mat33& H) { return H / arma::abs(H).max(); }

}  // namespace

arma::mat33 toMetresPlaneToImage(const arma::mat33& H, const HomographyConvention& convention) {
  if (const std::string problem = homographyProblem(H); !problem.empty()) {
    throw std::invalid_argument("toMetresPlaneToImage: the homography is " + problem);
  }
  arma::mat33 planeToImage = convention.imageToPlane ? arma::mat33(arma::inv(normalised(H))) : H;
  // Metres are scaled to template units first, then the template homography takes them to pixels.
  if (convention.yards) planeToImage = planeToImage * metresToTemplate();
  return normalised(planeToImage);
}

arma::mat33 fromMetresPlaneToImage(const arma::mat33& H, const HomographyConvention& convention) {
  if (const std::string problem = homographyProblem(H); !problem.empty()) {
    throw std::invalid_argument("fromMetresPlaneToImage: the homography is " + problem);
  }
  arma::mat33 result = normalised(H);
  if (convention.yards) result = result * arma::inv(metresToTemplate());
  // Inverted last, because the image-to-plane form is the inverse of the whole map in template
  // units.
  if (convention.imageToPlane) result = arma::inv(normalised(result));
  return normalised(result);
}

arma::mat33 homographyIn(const arma::mat33& H, const HomographyForm& form) {
  arma::mat33 result = fromMetresPlaneToImage(H, form.convention);
  if (std::abs(result(2, 2)) > 1e-12) result /= result(2, 2);
  return result;
}

}  // namespace fieldpot
