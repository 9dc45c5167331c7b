#include "draw/TopView.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace fieldpot {

namespace {

// Points this close to the horizon, relative to the field centre's depth,
// count as behind the camera, as in drawFieldModel: their images lie near
// infinity.
constexpr double kMinDepth = 1e-6;

// Products such as 115 x 8.1 that should be whole come out a rounding below.
constexpr double kSizeSlack = 1e-9;

std::string numberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Pixels along one side: the view spans `metres` and both ends are pixel
// centres.
int pixelsAcross(double metres, double pxPerMetre) {
  return static_cast<int>(std::floor(metres * pxPerMetre + kSizeSlack)) + 1;
}

}  // namespace

TopViewSize topViewSize(double pxPerMetre) {
  if (!(pxPerMetre >= kMinPxPerMetre && pxPerMetre <= kMaxPxPerMetre)) {
    throw std::invalid_argument("topView: " + numberText(pxPerMetre) + " pixels a metre, expected a number from " +
                                numberText(kMinPxPerMetre) + " to " + numberText(kMaxPxPerMetre));
  }
  return {pixelsAcross(field::kLength + 2 * kTopViewBorder, pxPerMetre),
          pixelsAcross(field::kWidth + 2 * kTopViewBorder, pxPerMetre)};
}

arma::mat33 topViewHomography(double pxPerMetre) {
  topViewSize(pxPerMetre);
  const double s = pxPerMetre;
  return arma::mat33{{s, 0.0, s * kTopViewBorder},
                     {0.0, -s, s * (field::kWidth + kTopViewBorder)},
                     {0.0, 0.0, 1.0}};
}

Canvas topView(const Canvas& image, const arma::mat33& H, double pxPerMetre) {
  checkCanvas(image, "topView");
  const TopViewSize size = topViewSize(pxPerMetre);
  if (!H.is_finite()) throw std::invalid_argument("topView: the homography is not finite");
  const double centreDepth = H(2, 0) * field::kLength / 2 + H(2, 1) * field::kWidth / 2 + H(2, 2);
  if (!(std::abs(centreDepth) > 0.0)) {
    throw std::invalid_argument("topView: the homography sends the field's centre to infinity");
  }
  // From a pixel of the view to a pixel of the image. The view's homography
  // is affine, so row 2 of M is H's depth of the pixel's plane point.
  const arma::mat33 M = H * arma::inv(topViewHomography(pxPerMetre));
  cv::Matx33d toImage;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) toImage(r, c) = M(static_cast<arma::uword>(r), static_cast<arma::uword>(c));

  Canvas view = makeCanvas(size.width, size.height, kTopViewOutside);
  const cv::Mat source(image.height, image.width, CV_8UC3, const_cast<unsigned char*>(image.rgb.data()));
  cv::Mat target(view.height, view.width, CV_8UC3, view.rgb.data());
  const cv::Scalar outside(kTopViewOutside.red, kTopViewOutside.green, kTopViewOutside.blue);
  cv::warpPerspective(source, target, toImage, target.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                      cv::BORDER_CONSTANT, outside);
  if (target.data != view.rgb.data()) throw std::logic_error("topView: OpenCV did not warp into the canvas");

  // warpPerspective divides by the depth whatever its sign, which would show
  // points behind the camera mirrored through it.
  const double sign = centreDepth > 0.0 ? 1.0 : -1.0;
  const double minDepth = kMinDepth * std::abs(centreDepth);
  for (int v = 0; v < view.height; ++v) {
    unsigned char* out = view.rgb.data() + 3 * static_cast<std::size_t>(v) * static_cast<std::size_t>(view.width);
    for (int u = 0; u < view.width; ++u, out += 3) {
      if (sign * (M(2, 0) * u + M(2, 1) * v + M(2, 2)) >= minDepth) continue;
      out[0] = kTopViewOutside.red;
      out[1] = kTopViewOutside.green;
      out[2] = kTopViewOutside.blue;
    }
  }
  return view;
}

}  // namespace fieldpot
