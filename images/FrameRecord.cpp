/*
 * Turns a user's label image, with vanishing points or a plane-to-image homography, into a Record.
 * frameBuild checks the labels and the homography, fixes the two vanishing points (given, taken
 * from the homography's columns, or estimated from the labels), then builds the feature maps
 * through mapsOfLabels. Next it lays the ray fans, which also carry the true layout when a
 * homography is given, and counts the map cells over the usable rays. labelsOfMasks merges
 * separate binary masks into one label image. fieldMapOf marks the pixels that a homography sends
 * into the field rectangle. frameRecord is frameBuild without the estimate.
 */
#include "images/FrameRecord.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "geometry/FieldModel.h"
#include "geometry/Homography.h"
#include "geometry/Labels.h"
#include "geometry/Layout.h"
#include "geometry/RayGeometry.h"
#include "geometry/Tblr.h"
#include "geometry/TruthFans.h"
#include "images/HomographyFile.h"
#include "maps/LineFamilies.h"
#include "maps/MapsRecord.h"
#include "images/VanishingPoints.h"

namespace fieldpot {

namespace {

// Armadillo's is_finite is false for NaN as well as for infinities, so either coordinate being NaN
// or infinite is refused, and the message names the user's option.
void checkVp(const arma::vec2& vp, const char* option) {
  if (!vp.is_finite()) {
    throw std::invalid_argument(std::string(option) + " is not finite: the rays of a vanishing point need a point");
  }
}

// Lifts an image point to homogeneous coordinates with w = 1: (320, -50) becomes (320, -50, 1).
arma::vec3 homogeneous(const arma::vec2& p) { return arma::vec3{p(0), p(1), 1.0}; }

}  // namespace

// The first pass checks every non-empty mask against the size of the first non-empty one. The
// second pass fills the labels in the table's order, grass, lines, circle, arcs, so a later mask
// overwrites an earlier one. A pixel set in both the grass and the circle masks therefore ends as
// kCircle.
arma::Mat<unsigned char> labelsOfMasks(const arma::Mat<unsigned char>& grass, const arma::Mat<unsigned char>& lines,
                                       const arma::Mat<unsigned char>& circle, const arma::Mat<unsigned char>& arcs) {
  const struct {
    const char* name;
    const arma::Mat<unsigned char>* mask;
    unsigned char label;
  } masks[] = {{"--grass", &grass, label::kGrass},
               {"--lines", &lines, label::kMarking},
               {"--circle", &circle, label::kCircle},
               {"--arcs", &arcs, label::kArc}};
  // The size reference is the first non-empty mask in table order, and its option name is the one
  // quoted when another mask disagrees.
  const arma::Mat<unsigned char>* first = nullptr;
  const char* firstName = nullptr;
  for (const auto& m : masks) {
    if (m.mask->is_empty()) continue;
    if (first == nullptr) {
      first = m.mask;
      firstName = m.name;
    } else if (m.mask->n_rows != first->n_rows || m.mask->n_cols != first->n_cols) {
      throw std::invalid_argument(std::string(m.name) + ": " + std::to_string(m.mask->n_cols) + " x " +
                                  std::to_string(m.mask->n_rows) + " pixels, but " + firstName + " is " +
                                  std::to_string(first->n_cols) + " x " + std::to_string(first->n_rows));
    }
  }
  // Reached only when all four masks are empty.
  if (first == nullptr) throw std::invalid_argument("labelsOfMasks: no mask given");
  // Pixels that no mask sets stay 0, the other class.
  arma::Mat<unsigned char> labels(first->n_rows, first->n_cols, arma::fill::zeros);
  for (const auto& m : masks) {
    if (m.mask->is_empty()) continue;
    // find gives the linear indices of the mask's nonzero entries, so any nonzero byte counts as
    // set, not only 1.
    labels.elem(arma::find(*m.mask)).fill(m.label);
  }
  return labels;
}

arma::Mat<unsigned char> fieldMapOf(const arma::mat33& H, int width, int height) {
  const arma::mat33 G = arma::inv(H);
  // The camera's side of the horizon: the side the field's centre maps from.
  const arma::vec3 centre = H * arma::vec3{field::kLength / 2, field::kWidth / 2, 1.0};
  const double front = (G.row(2) * centre).eval()(0) > 0 ? 1.0 : -1.0;
  arma::Mat<unsigned char> map(static_cast<arma::uword>(height), static_cast<arma::uword>(width), arma::fill::zeros);
  // G (x, y, 1) by hand: the same sums in the same order as the matrix
  // product, without a temporary a pixel.
  for (int x = 0; x < width; ++x) {
    // Armadillo stores matrices column by column, so column x is contiguous over y and the inner
    // loop walks memory in order.
    unsigned char* column = map.colptr(static_cast<arma::uword>(x));
    for (int y = 0; y < height; ++y) {
      const double px = static_cast<double>(x), py = static_cast<double>(y);
      const double w = G(2, 0) * px + G(2, 1) * py + G(2, 2);
      // A w of zero, or one whose sign differs from front's, leaves the pixel at 0; this also
      // keeps the divisions below from dividing by zero.
      if (w * front <= 0) continue;
      const double u = (G(0, 0) * px + G(0, 1) * py + G(0, 2)) / w;
      const double v = (G(1, 0) * px + G(1, 1) * py + G(1, 2)) / w;
      // The bounds are inclusive, so pixels on the touchlines and goal lines count as field. The
      // bool becomes 1 or 0.
      column[y] = u >= 0 && u <= field::kLength && v >= 0 && v <= field::kWidth;
    }
  }
  return map;
}

namespace {

// The pixels of one class (or, with `orAbove`, of that class and the ones
// after it), 1 where set: one pass over the bytes, no wider temporaries.
arma::Mat<unsigned char> classMask(const arma::Mat<unsigned char>& labels, unsigned char cls, bool orAbove = false) {
  // The label image is copied and then rewritten byte by byte. With cls = kGrass and orAbove,
  // labels 1 to 4 all become 1, because markings lie on grass.
  arma::Mat<unsigned char> mask = labels;
  mask.transform([cls, orAbove](unsigned char v) { return static_cast<unsigned char>(orAbove ? v >= cls : v == cls); });
  return mask;
}

}  // namespace

// Only the straight-marking class is split by the vanishing points; families.first becomes
// horLines and families.second becomes verLines. The circle and arc classes pass through
// unchanged. Without a homography the field map is all zeros but keeps the label image's size.
FeatureMaps mapsOfLabels(const arma::Mat<unsigned char>& labels, const arma::vec3& firstVp,
                         const arma::vec3& secondVp, const std::optional<arma::mat33>& homography, int halfWindow) {
  FeatureMaps maps;
  maps.grass = classMask(labels, label::kGrass, true);
  const arma::Mat<unsigned char> markings = classMask(labels, label::kMarking);
  LineFamilies families = splitLineFamilies(markings, firstVp, secondVp, halfWindow);
  maps.horLines = std::move(families.first);
  maps.verLines = std::move(families.second);
  maps.circle = classMask(labels, label::kCircle);
  maps.ellipse = classMask(labels, label::kArc);
  maps.field = homography ? fieldMapOf(*homography, static_cast<int>(labels.n_cols), static_cast<int>(labels.n_rows))
                          : arma::Mat<unsigned char>(labels.n_rows, labels.n_cols, arma::fill::zeros);
  return maps;
}

// Builds as frameBuild does and drops the vanishing-point estimate.
Record frameRecord(const FrameSource& source, const FrameOptions& options) {
  return frameBuild(source, options).record;
}

FrameBuild frameBuild(const FrameSource& source, const FrameOptions& options) {
  FrameBuild build;
  const arma::Mat<unsigned char>& labels = source.labels;
  const arma::uword height = labels.n_rows;
  const arma::uword width = labels.n_cols;
  if (labels.is_empty()) throw std::invalid_argument("the label image is empty");
  // With a limit of 1, find returns at most the first offending linear index in column-major
  // order. With height 50, index 123 converts to y = 23 and x = 2.
  const arma::uvec bad = arma::find(labels > label::kLast, 1);
  if (!bad.is_empty()) {
    const arma::uword y = bad(0) % height;
    const arma::uword x = bad(0) / height;
    throw std::invalid_argument("the label image holds " + std::to_string(labels(y, x)) + " at pixel (" +
                                std::to_string(x) + ", " + std::to_string(y) +
                                "), no class (0 other, 1 grass, 2 straight marking, 3 centre circle, 4 arc)");
  }
  // homographyProblem returns an empty string for a usable matrix, and otherwise the words that
  // finish the message.
  if (source.homography) {
    if (const std::string problem = homographyProblem(*source.homography); !problem.empty()) {
      throw std::invalid_argument("the homography is " + problem);
    }
  }
  arma::vec3 firstVp, secondVp;
  // Explicit points win unless estimation is asked for. Next come the homography's first two
  // columns, which are H (1, 0, 0) and H (0, 1, 0), the images of the field's length and width
  // directions. Otherwise the points are estimated from the labels.
  if (source.firstVp && source.secondVp && !source.estimateVps) {
    checkVp(*source.firstVp, "--vp1");
    checkVp(*source.secondVp, "--vp2");
    firstVp = homogeneous(*source.firstVp);
    secondVp = homogeneous(*source.secondVp);
  } else if (source.homography && !source.estimateVps) {
    firstVp = source.homography->col(0);
    secondVp = source.homography->col(1);
  } else {
    // The estimate is kept in build so that frameBuild's caller can report how the points were
    // fixed.
    build.estimate = fitVanishingPointsOfLabels(labels);
    firstVp = build.estimate->points.first;
    secondVp = build.estimate->points.second;
  }
  // The ray count is checked only after the vanishing points are fixed, so a failed estimate is
  // reported before a bad count.
  if (options.rays < 4) throw std::invalid_argument("--rays: at least 4 rays, got " + std::to_string(options.rays));

  Record& record = build.record;
  ImageGeometry geometry;
  geometry.width = static_cast<int>(width);
  geometry.height = static_cast<int>(height);
  const FeatureMaps maps = mapsOfLabels(labels, firstVp, secondVp, source.homography, options.halfWindow);
  // vectorise flattens the map so that any is true when at least one pixel is 1.
  if (source.homography && !arma::any(arma::vectorise(maps.field))) {
    throw std::invalid_argument("the homography's field does not meet the frame");
  }
  // This is set only in the homography branch, and it is read only under the same condition below.
  std::optional<arma::Col<long long>> truth;
  try {
    if (source.homography) {
      TruthFans fans = fansHoldingTruth(*source.homography, firstVp, secondVp, geometry.width, geometry.height,
                                        options.rays, options.margin);
      geometry.rays = fans.rays;
      truth = fans.truth;
    } else {
      geometry.rays = rayGeometryOf(firstVp, secondVp, geometry.width, geometry.height, options.rays, options.margin);
    }
  } catch (const std::invalid_argument& error) {
    // rayGeometryOf names itself; the user named the points. A truth the
    // fans cannot hold says so in its own words.
    const std::string why = error.what();
    // Only messages that begin with "rayGeometryOf: " are reworded; all others, such as those from
    // fansHoldingTruth, are rethrown unchanged. "rayGeometryOf: X" becomes "the vanishing points
    // give no rays over the frame: X".
    const std::string prefix = "rayGeometryOf: ";
    if (why.compare(0, prefix.size(), prefix) != 0) throw;
    throw std::invalid_argument("the vanishing points give no rays over the frame: " + why.substr(prefix.size()));
  }
  const long long n = options.rays;
  const long long first = kFirstUsableRay;
  const long long last = lastUsableRay(n);
  // The eight-entry limits vector repeats the usable range [first, last] four times.
  record.feat = featOfMaps(maps, geometry.rays, arma::Col<long long>{first, last, first, last, first, last, first, last});
  record.geometry = geometry;
  record.labels = labels;
  // Truth and homography are filled only when a homography was given; without one they keep
  // Record's defaults.
  if (source.homography) {
    record.truth = *truth;
    record.homography = *source.homography;
  }
  return build;
}

}  // namespace fieldpot
