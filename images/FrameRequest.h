#pragma once

#include <armadillo>
#include <functional>
#include <optional>
#include <string>

#include "record/Record.h"
#include "images/FrameRecord.h"
#include "images/HomographyFile.h"

namespace fieldpot {

// A frame's record as fieldsearch build, a batch build item and the Python
// package's frame_record() ask for it.
struct FrameRequest {
  // The label image (FrameSource::labels), or labelsOfMasks of the masks.
  arma::Mat<unsigned char> labels;
  bool fromMasks = false;  // the labels came from masks; refusals say "the masks"
  std::optional<arma::vec2> firstVp;   // along the field's length; with secondVp or not at all
  std::optional<arma::vec2> secondVp;  // across it
  std::optional<arma::mat33> homography;  // as given, in `convention`; gives the truth
  HomographyConvention convention;
  bool estimateVps = false;  // FrameSource::estimateVps; not with firstVp
  long long rays = FrameOptions{}.rays;      // kMinRays..kMaxRays
  double margin = FrameOptions{}.margin;     // 0..kMaxMargin
  std::optional<arma::Cube<unsigned char>> frame;  // the frame's colours, the labels' size; kept for pictures
};

// How a face names the request's inputs in its refusals: the command line's
// options ("--vp1", "--frame shot.png"), a manifest's keys ("\"vp1\"") or
// Python's arguments (the defaults).
struct FrameWording {
  std::string vp1 = "vp1";
  std::string vp2 = "vp2";
  std::string rays = "rays";
  std::string margin = "margin";
  std::string frame = "frame";
  // How a number is written; empty: printf's %g.
  std::function<std::string(double)> number;
  std::string estimateVps = "estimate_vps";
};

// Refuses a request that makes no record, in the wording's names; throws
// std::invalid_argument:
//   "vp1 and vp2 go together" (one vanishing point without the other),
//   "give vp1 and vp2 or estimate-vps, not both",
//   "rays: expected 16..8192, got 8",
//   "margin: expected 0..1000, got 1001",
//   "frame: 60 x 50 pixels, but the label image is 61 x 50" ("the masks are"
//   for labels from masks; checked only when both are given).
// The faces may call it before they read the images, to refuse what they can
// before the work.
void checkFrameRequest(const FrameRequest& request, const FrameWording& wording = {});

// The request's record: checked as above, its homography turned into the
// plane (metres) to image one, then frameRecord's, with the frame kept.
// Throws what checkFrameRequest and frameRecord throw.
Record buildFrameRecord(const FrameRequest& request, const FrameWording& wording = {});

// buildFrameRecord with the estimate of the vanishing points, when it made
// one (frameBuild).
FrameBuild buildFrame(const FrameRequest& request, const FrameWording& wording = {});

}  // namespace fieldpot
