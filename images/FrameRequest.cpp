/*
 * Checks a frame request coming from a command line, a manifest or Python, and builds its record.
 * FrameWording supplies the caller's own names for its inputs, so refusals speak the caller's
 * terms. buildFrame checks the request, copies it into a FrameSource and FrameOptions, and turns
 * the homography into the plane (metres) to image form. It then runs frameBuild and attaches the
 * frame's colours afterwards. halfWindow is not part of a request and keeps its default.
 */
#include "images/FrameRequest.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace fieldpot {

namespace {

// The caller's formatter is used when it is set; otherwise %g is used, so 0.5 prints as "0.5" and
// 1000 as "1000".
std::string numberText(const FrameWording& wording, double value) {
  if (wording.number) return wording.number(value);
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string sizeText(arma::uword cols, arma::uword rows) {
  return std::to_string(cols) + " x " + std::to_string(rows);
}

}  // namespace

void checkFrameRequest(const FrameRequest& request, const FrameWording& wording) {
  if (request.firstVp.has_value() != request.secondVp.has_value()) {
    throw std::invalid_argument(wording.vp1 + " and " + wording.vp2 + " go together");
  }
  // The previous check ensures both points or neither are given, so testing firstVp alone is
  // enough.
  if (request.firstVp && request.estimateVps) {
    throw std::invalid_argument("give " + wording.vp1 + " and " + wording.vp2 + " or " + wording.estimateVps +
                                ", not both");
  }
  if (request.rays < kMinRays || request.rays > kMaxRays) {
    throw std::invalid_argument(wording.rays + ": expected " + std::to_string(kMinRays) + ".." +
                                std::to_string(kMaxRays) + ", got " + std::to_string(request.rays));
  }
  // isfinite comes first because every comparison with NaN is false, so a NaN margin would
  // otherwise pass the range test.
  if (!std::isfinite(request.margin) || request.margin < 0 || request.margin > kMaxMargin) {
    throw std::invalid_argument(wording.margin + ": expected " + numberText(wording, 0) + ".." +
                                numberText(wording, kMaxMargin) + ", got " + numberText(wording, request.margin));
  }
  // The sizes are compared only when a frame and a non-empty label image are both given.
  if (request.frame && !request.labels.is_empty() &&
      (request.frame->n_rows != request.labels.n_rows || request.frame->n_cols != request.labels.n_cols)) {
    throw std::invalid_argument(wording.frame + ": " + sizeText(request.frame->n_cols, request.frame->n_rows) +
                                " pixels, but the " + (request.fromMasks ? "masks are " : "label image is ") +
                                sizeText(request.labels.n_cols, request.labels.n_rows));
  }
}

Record buildFrameRecord(const FrameRequest& request, const FrameWording& wording) {
  return buildFrame(request, wording).record;
}

// The request is checked before any conversion or building, so refusals use the wording's names.
// The frame is attached only after frameBuild and plays no part in building the record.
FrameBuild buildFrame(const FrameRequest& request, const FrameWording& wording) {
  checkFrameRequest(request, wording);
  FrameSource source;
  source.labels = request.labels;
  source.firstVp = request.firstVp;
  source.secondVp = request.secondVp;
  source.estimateVps = request.estimateVps;
  if (request.homography) source.homography = toMetresPlaneToImage(*request.homography, request.convention);
  FrameOptions options;
  options.rays = request.rays;
  options.margin = request.margin;
  FrameBuild build = frameBuild(source, options);
  build.record.frame = request.frame;
  return build;
}

}  // namespace fieldpot
