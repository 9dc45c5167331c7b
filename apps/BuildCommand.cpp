// fieldsearch build (apps/Commands.h).
#include "apps/Commands.h"

#include <armadillo>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/Files.h"
#include "apps/OptionChecks.h"
#include "apps/Texts.h"
#include "images/PngImage.h"
#include "featio/RecordFile.h"
#include "fieldpot/ReadOnly.h"
#include "images/FrameImage.h"
#include "images/FrameRecord.h"
#include "images/FrameRequest.h"
#include "images/HomographyFile.h"
#include "images/VanishingPoints.h"

namespace fieldpot {

namespace {

// Either labels or some of the four masks may be set, not both; vp1 and vp2 are empty or hold
// exactly two numbers.
struct BuildArgs {
  std::string labels;
  std::string grass, lines, circle, arcs;  // masks, in place of a label image
  std::string homography;
  bool inverse = false;
  bool yards = false;
  std::vector<double> vp1, vp2;
  bool estimateVps = false;
  // 200 rays per vanishing point unless --rays gives another value, checked from kMinRays to
  // kMaxRays.
  long long rays = 200;
  double margin = 0.5;
  std::string frame;  // the frame's own picture, kept for pictures
  std::string output;
};

// An empty path gives an empty matrix, so labelsOfMasks receives an empty mask for each mask
// option left out.
arma::Mat<unsigned char> maskOf(const std::string& path) {
  return path.empty() ? arma::Mat<unsigned char>() : readPngSamples(path);
}

// v is homogeneous; it is taken as at infinity when |w| is at most 1e-12 of its norm. Then the
// unit direction is printed, otherwise the pixel. Example: (3, 4, 0) prints "direction (0.6000,
// 0.8000)", and (200, 100, 2) prints "(100.0, 50.0)".
std::string pointText(const arma::vec3& v) {
  char text[96];
  if (std::abs(v(2)) <= 1e-12 * arma::norm(v)) {
    const double size = std::hypot(v(0), v(1));
    std::snprintf(text, sizeof text, "at infinity, direction (%.4f, %.4f)", v(0) / size, v(1) / size);
  } else {
    std::snprintf(text, sizeof text, "(%.1f, %.1f)", v(0) / v(2), v(1) / v(2));
  }
  return text;
}

// Uncertainty is converted from radians to degrees, and the focal length is printed only when the
// fit gave a finite one.
void printEstimate(const VanishingPointFit& fit) {
  std::printf("vanishing points estimated from the markings:\n");
  const auto line = [](const char* name, const PointEstimate& p) {
    std::printf("  %s %s, by %s (%d %s), error about %.2g degrees\n", name, pointText(p.point).c_str(), fixText(p.fix),
                p.markings, p.markings == 1 ? "marking" : "markings", p.uncertainty * 180.0 / arma::datum::pi);
  };
  line("along the field: ", fit.first);
  line("across the field:", fit.second);
  if (std::isfinite(fit.focal)) std::printf("  focal length they imply: %.0f pixels\n", fit.focal);
}

// The output folder is checked first, then the options, then the files are read; an error
// therefore stops the command before any file is read or written.
int runBuild(const BuildArgs& args) {
  checkWritable(args.output, "--output");
  const bool masks = !args.grass.empty() || !args.lines.empty() || !args.circle.empty() || !args.arcs.empty();
  // True when both label image and masks are given (false == false) or neither (true == true); the
  // message is picked by which case it was.
  if (args.labels.empty() == !masks) {
    throw std::runtime_error(masks ? "give a label image or masks (--grass, --lines, --circle, --arcs), not both"
                                   : "a label image is needed, or masks (--grass, --lines, --circle, --arcs)");
  }
  FrameRequest request;
  request.fromMasks = masks;
  // When not empty, vp1 holds exactly two values because of expected(2).
  if (!args.vp1.empty()) request.firstVp = arma::vec2{args.vp1[0], args.vp1[1]};
  if (!args.vp2.empty()) request.secondVp = arma::vec2{args.vp2[0], args.vp2[1]};
  request.estimateVps = args.estimateVps;
  request.convention = HomographyConvention{args.inverse, args.yards};
  request.rays = args.rays;
  request.margin = args.margin;
  const FrameWording wording{"--vp1", "--vp2", "--rays", "--margin", "--frame " + args.frame, nullptr,
                             "--estimate-vps"};
  // Option values are checked before the label, frame and homography files are read, so a bad
  // value fails fast.
  checkFrameRequest(request, wording);  // before any file is read
  request.labels = masks ? labelsOfMasks(maskOf(args.grass), maskOf(args.lines), maskOf(args.circle), maskOf(args.arcs))
                         : readPngSamples(args.labels);
  if (!args.frame.empty()) request.frame = readFrameImage(args.frame);
  if (!args.homography.empty()) request.homography = readHomographyNumbers(args.homography);
  // buildFrame gets the same wording, so its messages name the options as the user typed them.
  const FrameBuild build = buildFrame(request, wording);
  const Record& record = build.record;
  // Written atomically, so a failed write leaves no partial record at the output path.
  writeRecordAtomically(args.output, record);
  // Each fan has rays rays, so the table has rays x rays cells; the default 200 gives 200 x 200.
  std::printf("wrote %s: %d x %d pixels, %lld rays per vanishing point (%lld x %lld cells)\n", args.output.c_str(),
              record.geometry->width, record.geometry->height, args.rays, args.rays, args.rays);
  if (record.frame) std::printf("frame: %s, kept for pictures\n", args.frame.c_str());
  if (build.estimate) printEstimate(*build.estimate);
  std::printf("search space: %s\n", spaceText(readOnly(record.feat).GetInitialTblr()).c_str());
  if (record.truth) {
    std::printf("true layout:  %s\n", layoutText(*record.truth).c_str());
  } else {
    // Without a truth in the record, eval has nothing to compare against; run can still search it.
    std::printf("no truth: without a homography the record can be searched, not evaluated\n");
  }
  return 0;
}

// The values of build's options, as parsed.
BuildArgs parsed;

}  // namespace

void addBuildOptions(CLI::App& command) {
  command.add_option("labels", parsed.labels,
                     "label image: 8-bit grey or palette PNG, 0 other, 1 grass, 2 straight marking, 3 centre circle, "
                     "4 arc beside a penalty box");
  command.add_option("--grass", parsed.grass, "grass mask PNG (nonzero = set), in place of a label image");
  command.add_option("--lines", parsed.lines, "straight-marking mask PNG");
  command.add_option("--circle", parsed.circle, "centre-circle mask PNG");
  command.add_option("--arcs", parsed.arcs, "mask PNG of the arcs beside the penalty boxes");
  command.add_option("--homography", parsed.homography,
                     "nine numbers, row by row: the field's plane (metres, 105 x 68, origin at a corner) to pixels; "
                     "gives the truth");
  command.add_flag("--inverse", parsed.inverse, "the homography maps pixels to the plane");
  command.add_flag("--yards", parsed.yards, "the homography's plane is the 115 x 74 yard template");
  // The ',' delimiter splits "x,y" into two numbers, each checked within plus or minus 1e12.
  command.add_option("--vp1", parsed.vp1, "x,y: the vanishing point of the markings along the field's length")
      ->delimiter(',')
      ->expected(2)
      ->check(numberIn(-1e12, 1e12));
  command.add_option("--vp2", parsed.vp2, "x,y: the vanishing point of the markings across the field")
      ->delimiter(',')
      ->expected(2)
      ->check(numberIn(-1e12, 1e12));
  command.add_flag("--estimate-vps", parsed.estimateVps,
                   "estimate the vanishing points from the markings even with --homography, which then gives the "
                   "truth alone");
  command.add_option("--rays", parsed.rays, "rays per vanishing point")
      ->capture_default_str()
      ->check(wholeIn(kMinRays, kMaxRays));
  command.add_option("--margin", parsed.margin, "how far the rays reach past the frame at least, in frame extents (they reach 12 when it says less: docs/rays.md)")
      ->capture_default_str()
      ->check(numberIn(0, kMaxMargin));
  command.add_option("--frame", parsed.frame,
                     "the frame itself, PNG or JPEG of the label image's size: kept in the record for pictures");
  command.add_option("-o,--output", parsed.output, "record file to write")->required();
}

// Runs with the values CLI11 parsed into the file-level parsed.
int runBuildCommand() { return runBuild(parsed); }

}  // namespace fieldpot
