#include "images/VanishingPoints.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry/RayGeometry.h"

namespace fieldpot {

namespace {

const char* const kAskForPoints = "give the vanishing points with --vp1 x,y --vp2 x,y";

// A segment in the fit's own coordinates: origin at the image centre, half
// the longer image side as unit, so that the homogeneous points and lines the
// fit multiplies have entries of comparable size.
struct Segment {
  ImageSegment image;
  arma::vec2 a, b;  // end points
  arma::vec2 mid;   // midpoint
  arma::vec2 dir;   // unit direction
  arma::vec3 line;  // (a, b, c), a^2 + b^2 = 1: a x + b y + c = 0
  double length;    // pixels
};

struct Frame {
  arma::vec2 centre;
  double unit;
  arma::vec2 toFit(const arma::vec2& p) const { return (p - centre) / unit; }
};

std::string format(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

void checkOptions(const char* who, const VanishingPointOptions& o) {
  const auto fail = [who](const char* name, const std::string& range, double value) {
    throw std::invalid_argument(std::string(who) + ": option " + name + " must be " + range + ", got " +
                                format(value));
  };
  if (!(std::isfinite(o.blurSigma) && o.blurSigma >= 0.0 && o.blurSigma <= 50.0)) {
    fail("blurSigma", "from 0 to 50 pixels", o.blurSigma);
  }
  if (!(std::isfinite(o.minSegmentLength) && o.minSegmentLength > 0.0)) {
    fail("minSegmentLength", "a positive number of pixels", o.minSegmentLength);
  }
  if (!(o.inlierAngle > 0.0 && o.inlierAngle <= arma::datum::pi / 4.0)) {
    fail("inlierAngle", "above 0 and at most pi/4 radians", o.inlierAngle);
  }
  if (!(std::isfinite(o.markingWidth) && o.markingWidth >= 0.0)) {
    fail("markingWidth", "a number of pixels from 0", o.markingWidth);
  }
  if (o.hypotheses < 1) fail("hypotheses", "at least 1", o.hypotheses);
  if (!(std::isfinite(o.minFocal) && o.minFocal > 0.0)) fail("minFocal", "a positive multiple of the frame's longer side", o.minFocal);
  if (!(std::isfinite(o.maxFocal) && o.maxFocal >= o.minFocal)) fail("maxFocal", "a multiple of the frame's longer side from minFocal", o.maxFocal);
  if (o.minMarkings < 2) fail("minMarkings", "at least 2", o.minMarkings);
}

std::vector<Segment> detectSegments(const arma::Mat<unsigned char>& markings, const Frame& frame,
                                    const VanishingPointOptions& options) {
  const int rows = static_cast<int>(markings.n_rows);
  const int cols = static_cast<int>(markings.n_cols);
  cv::Mat image(rows, cols, CV_8U);
  for (int y = 0; y < rows; ++y) {
    unsigned char* out = image.ptr<unsigned char>(y);
    for (int x = 0; x < cols; ++x) {
      out[x] = markings(static_cast<arma::uword>(y), static_cast<arma::uword>(x)) ? 255 : 0;
    }
  }
  // Flipped single pixels beside a band bend its edges; a median removes them.
  cv::medianBlur(image, image, 3);
  if (options.blurSigma > 0.0) cv::GaussianBlur(image, image, cv::Size(0, 0), options.blurSigma);

  // Full resolution: the blur above already does what the detector's own
  // down-scaling would, and keeps the segments in pixel coordinates.
  cv::Ptr<cv::LineSegmentDetector> detector = cv::createLineSegmentDetector(cv::LSD_REFINE_STD, 1.0);
  std::vector<cv::Vec4f> found;
  detector->detect(image, found);

  std::vector<Segment> segments;
  for (const cv::Vec4f& f : found) {
    Segment s;
    s.image.from = arma::vec2{f[0], f[1]};
    s.image.to = arma::vec2{f[2], f[3]};
    s.length = arma::norm(s.image.to - s.image.from);
    if (!(s.length >= options.minSegmentLength)) continue;
    s.a = frame.toFit(s.image.from);
    s.b = frame.toFit(s.image.to);
    s.mid = (s.a + s.b) / 2.0;
    s.dir = (s.b - s.a) / arma::norm(s.b - s.a);
    const arma::vec2 normal{-s.dir(1), s.dir(0)};
    s.line = arma::vec3{normal(0), normal(1), -arma::dot(normal, s.mid)};
    segments.push_back(s);
  }
  return segments;
}

// A straight line with the extent over which it was seen: one segment, or
// one marking fitted to the segments on it.
struct Line {
  arma::vec2 mid;   // middle of the extent
  arma::vec2 dir;   // unit direction
  arma::vec3 line;  // (a, b, c), a^2 + b^2 = 1: a x + b y + c = 0
  double span;      // extent along dir
};

Line lineOf(const Segment& s) {
  return Line{s.mid, s.dir, s.line, arma::norm(s.b - s.a)};
}

// Sine of the angle between the line and the line from its middle to the
// homogeneous point v; 1 when v is the middle itself.
double sineTo(const Line& l, const arma::vec3& v) {
  const double ux = v(0) - v(2) * l.mid(0);
  const double uy = v(1) - v(2) * l.mid(1);
  const double size = std::hypot(ux, uy);
  if (size == 0.0) return 1.0;
  return std::abs(l.dir(0) * uy - l.dir(1) * ux) / size;
}

// A marking: the segments that lie on one line (the two edges of a band, the
// pieces of a broken one) and the line fitted to them.
struct Marking {
  std::vector<std::size_t> pieces;
  Line fitted;
};

// The line of a marking from the end points of its pieces, each end weighted
// by its segment's length. Pieces spread along a marking fix its direction
// far better than any one of them: the short pieces of a far, nearly level
// marking follow the pixel staircase, not the line. The detector finds the
// two edges of a band with opposite orientations, and the pieces of one
// stretch may show one edge only, so the edges are fitted as two parallel
// lines (one direction, an offset each) and the marking's line runs midway
// between them, or along the one edge seen.
Line fitLine(const std::vector<Segment>& segments, const std::vector<std::size_t>& pieces) {
  const arma::vec2 reference = segments[pieces.front()].dir;
  const auto side = [&](std::size_t k) { return arma::dot(segments[k].dir, reference) >= 0.0 ? 0 : 1; };
  double weight[2] = {0.0, 0.0};
  arma::vec2 centre[2] = {arma::vec2(arma::fill::zeros), arma::vec2(arma::fill::zeros)};
  for (std::size_t k : pieces) {
    weight[side(k)] += 2.0 * segments[k].length;
    centre[side(k)] += segments[k].length * (segments[k].a + segments[k].b);
  }
  arma::mat22 scatter(arma::fill::zeros);
  for (int e = 0; e < 2; ++e)
    if (weight[e] > 0.0) centre[e] /= weight[e];
  for (std::size_t k : pieces) {
    for (const arma::vec2* p : {&segments[k].a, &segments[k].b}) {
      const arma::vec2 d = *p - centre[side(k)];
      scatter += segments[k].length * (d * d.t());
    }
  }
  arma::vec2 values;
  arma::mat22 vectors;
  arma::eig_sym(values, vectors, scatter);
  const arma::vec2 dir = vectors.col(1);
  const arma::vec2 normal{-dir(1), dir(0)};
  const arma::vec2 through = weight[0] > 0.0 && weight[1] > 0.0 ? arma::vec2((centre[0] + centre[1]) / 2.0)
                             : weight[0] > 0.0                  ? centre[0]
                                                                : centre[1];
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (std::size_t k : pieces) {
    for (const arma::vec2* p : {&segments[k].a, &segments[k].b}) {
      const double along = arma::dot(*p - through, dir);
      low = std::min(low, along);
      high = std::max(high, along);
    }
  }
  const arma::vec2 mid = through + 0.5 * (low + high) * dir;
  return Line{mid, dir, arma::vec3{normal(0), normal(1), -arma::dot(normal, through)}, high - low};
}

// The fit's tolerances, in its own units.
struct Tolerances {
  double maxSine;      // of the angle between a segment and the line to its point
  double width;        // of a marking
  double mergeOffset;  // how far the ends of a merged marking may stray from the line to its point
};

// Whether segment s lies on the line: both ends within `width` of it, the
// directions within 5 degrees. The angle is wider than a family's: short
// pieces of a nearly level marking tilt by up to a pixel over their length.
bool liesOn(const Segment& s, const Line& l, double width) {
  static const double kOnLineSine = std::sin(5.0 * arma::datum::pi / 180.0);
  const auto distance = [&](const arma::vec2& p) { return std::abs(l.line(0) * p(0) + l.line(1) * p(1) + l.line(2)); };
  return distance(s.a) <= width && distance(s.b) <= width &&
         std::abs(s.dir(0) * l.dir(1) - s.dir(1) * l.dir(0)) <= kOnLineSine;
}

// The members grouped into markings: each marking starts from the longest
// segment left and takes in, while any does, the segments that lie on its
// line, as long as the line refitted with them still has every piece on it
// and points at v within maxSine. The last keeps short pieces far apart on
// different markings from joining by chance: a line through them strays.
std::vector<Marking> markingsOf(const std::vector<Segment>& segments, std::vector<std::size_t> members,
                                const arma::vec3& v, const Tolerances& tol) {
  std::stable_sort(members.begin(), members.end(),
                   [&](std::size_t a, std::size_t b) { return segments[a].length > segments[b].length; });
  std::vector<Marking> markings;
  std::vector<bool> taken(members.size(), false);
  for (std::size_t first = 0; first < members.size(); ++first) {
    if (taken[first]) continue;
    taken[first] = true;
    Marking m{{members[first]}, lineOf(segments[members[first]])};
    for (bool grew = true; grew;) {
      grew = false;
      for (std::size_t i = first + 1; i < members.size(); ++i) {
        if (taken[i] || !liesOn(segments[members[i]], m.fitted, tol.width)) continue;
        std::vector<std::size_t> pieces = m.pieces;
        pieces.push_back(members[i]);
        const Line fitted = fitLine(segments, pieces);
        const double sine = sineTo(fitted, v);
        if (sine > tol.maxSine || sine * fitted.span / 2.0 > tol.mergeOffset) continue;
        if (!std::all_of(pieces.begin(), pieces.end(),
                         [&](std::size_t k) { return liesOn(segments[k], fitted, tol.width); })) {
          continue;
        }
        taken[i] = true;
        m = Marking{std::move(pieces), fitted};
        grew = true;
      }
    }
    markings.push_back(std::move(m));
  }
  return markings;
}

// A family: its point (homogeneous, fit coordinates, unit norm), its
// segments (sorted indices) and the markings they form.
struct Family {
  arma::vec3 point;
  std::vector<std::size_t> members;
  double support = 0.0;  // summed length of the members
  std::vector<Marking> markings;
};

// Whether s lies within the extent of the line, give or take `margin`.
bool within(const Segment& s, const Line& l, double margin) {
  const double half = l.span / 2.0 + margin;
  return std::abs(arma::dot(s.a - l.mid, l.dir)) <= half && std::abs(arma::dot(s.b - l.mid, l.dir)) <= half;
}

// The active segments that point at v within the inlier angle, and those
// lying on and within one of `markings` (a short piece of a long marking
// tilts with the pixel staircase; a line drawn through a short marking would
// take in anything far along it).
Family membersOf(const std::vector<Segment>& segments, const std::vector<std::size_t>& active,
                 const arma::vec3& v, const std::vector<Marking>& markings, const Tolerances& tol) {
  Family family{v, {}, 0.0, {}};
  for (std::size_t k : active) {
    const Segment& s = segments[k];
    bool member = sineTo(lineOf(s), v) <= tol.maxSine;
    for (std::size_t m = 0; !member && m < markings.size(); ++m) {
      member = liesOn(s, markings[m].fitted, tol.width) && within(s, markings[m].fitted, tol.width);
    }
    if (member) {
      family.members.push_back(k);
      family.support += s.length;
    }
  }
  return family;
}

// The family's markings at its point: those pointing at it. The pieces of
// the others (bits of curves, clutter) leave the family.
void formMarkings(const std::vector<Segment>& segments, Family& family, const Tolerances& tol) {
  std::vector<Marking> all = markingsOf(segments, family.members, family.point, tol);
  family.markings.clear();
  family.members.clear();
  family.support = 0.0;
  for (Marking& m : all) {
    if (sineTo(m.fitted, family.point) > tol.maxSine) continue;
    for (std::size_t k : m.pieces) {
      family.members.push_back(k);
      family.support += segments[k].length;
    }
    family.markings.push_back(std::move(m));
  }
  std::sort(family.members.begin(), family.members.end());
}

// The point that minimises the sum of squared sines of the angles between
// each marking and the line from its middle to the point, weighted by the
// square of the marking's extent (the error of a direction falls with the
// length it is measured over). The sine is l . v / |u| (l the marking's
// unit-normal line, u the direction from its middle to v), so reweighting
// the algebraic least squares by 1 / |u| of the previous point converges to
// it; the smallest right singular vector solves each step in homogeneous
// coordinates, points at infinity included.
arma::vec3 leastSquaresPoint(const std::vector<Marking>& markings, const arma::vec3& start) {
  // Keeps a marking whose middle lies on the point from taking all weight.
  constexpr double kMinReach = 1e-3;
  constexpr int kSteps = 5;
  arma::vec3 v = start;
  // At least three rows, so that the right singular vectors span the space
  // even for a family of two markings.
  arma::mat A(std::max<std::size_t>(markings.size(), 3), 3, arma::fill::zeros);
  for (int step = 0; step < kSteps; ++step) {
    for (std::size_t r = 0; r < markings.size(); ++r) {
      const Line& l = markings[r].fitted;
      const double reach = std::max(kMinReach, std::hypot(v(0) - v(2) * l.mid(0), v(1) - v(2) * l.mid(1)));
      A.row(r) = (l.span / reach) * l.line.t();
    }
    arma::mat U;
    arma::vec sigma;
    arma::mat V;
    if (!arma::svd_econ(U, sigma, V, A, "right")) break;
    arma::vec3 next = V.col(2);
    if (arma::dot(next, v) < 0.0) next = -next;
    const double change = arma::norm(next - v);
    v = next;
    if (change < 1e-12) break;
  }
  return v;
}

// The best-supported point through the active segments: hypotheses from
// pairs of segments, then least squares over the members' markings,
// repeated while the members change.
Family bestFamily(const std::vector<Segment>& segments, const std::vector<std::size_t>& active,
                  const Tolerances& tol, const VanishingPointOptions& options) {
  Family best{arma::vec3{0.0, 0.0, 1.0}, {}, -1.0, {}};
  const auto tryPair = [&](std::size_t i, std::size_t j) {
    arma::vec3 v = arma::cross(segments[i].line, segments[j].line);
    const double size = arma::norm(v);
    if (!(size > 1e-12)) return;  // the same line
    v /= size;
    Family f = membersOf(segments, active, v, {}, tol);
    if (f.support > best.support) best = std::move(f);
  };

  const std::size_t n = active.size();
  if (n >= 2) {
    const double pairs = 0.5 * static_cast<double>(n) * static_cast<double>(n - 1);
    if (pairs <= options.hypotheses) {
      for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b) tryPair(active[a], active[b]);
    } else {
      // Long segments are the more reliable: draw them more often.
      std::vector<double> weights(n);
      for (std::size_t a = 0; a < n; ++a) weights[a] = segments[active[a]].length;
      std::discrete_distribution<std::size_t> draw(weights.begin(), weights.end());
      std::mt19937 gen(options.seed);
      for (int h = 0; h < options.hypotheses; ++h) {
        const std::size_t a = draw(gen);
        const std::size_t b = draw(gen);
        if (a != b) tryPair(active[a], active[b]);
      }
    }
  }
  formMarkings(segments, best, tol);
  if (best.markings.size() < 2) return best;

  // Each round merges pieces against a better point, so markings may grow
  // while the members stay the same.
  constexpr int kRounds = 10;
  for (int round = 0; round < kRounds; ++round) {
    const arma::vec3 v = leastSquaresPoint(best.markings, best.point);
    Family refined = membersOf(segments, active, v, best.markings, tol);
    formMarkings(segments, refined, tol);
    if (refined.markings.size() < 2) break;
    const bool settled = refined.members == best.members && arma::norm(v - best.point) < 1e-9;
    best = std::move(refined);
    if (settled) break;
  }
  return best;
}

// Sine of the family's length-weighted mean direction against the image's
// horizontal (0: horizontal, 1: vertical). Directions are axial, so they are
// averaged as doubled angles.
double steepness(const std::vector<Segment>& segments, const Family& family) {
  double c = 0.0;
  double s = 0.0;
  for (std::size_t k : family.members) {
    const Segment& seg = segments[k];
    const double angle = 2.0 * std::atan2(seg.dir(1), seg.dir(0));
    c += seg.length * std::cos(angle);
    s += seg.length * std::sin(angle);
  }
  return std::abs(std::sin(0.5 * std::atan2(s, c)));
}

std::string markings(int count) {
  return std::to_string(count) + (count == 1 ? " marking" : " markings");
}


// The point in image coordinates, homogeneous, unit norm.
arma::vec3 imagePoint(const arma::vec3& v, const Frame& frame) {
  const arma::vec3 p{frame.unit * v(0) + frame.centre(0) * v(2), frame.unit * v(1) + frame.centre(1) * v(2), v(2)};
  return p / arma::norm(p);
}

std::vector<ImageSegment> imageSegments(const std::vector<Segment>& segments,
                                        const std::vector<std::size_t>& indices) {
  std::vector<ImageSegment> out;
  out.reserve(indices.size());
  for (std::size_t k : indices) out.push_back(segments[k].image);
  return out;
}

VanishingPointFit fit(const char* who, const arma::Mat<unsigned char>& markingMask,
                      const VanishingPointOptions& options) {
  if (markingMask.n_elem == 0) {
    throw std::invalid_argument(std::string(who) + ": the marking mask is empty (" +
                                std::to_string(markingMask.n_rows) + " x " + std::to_string(markingMask.n_cols) +
                                ")");
  }
  constexpr arma::uword kMaxSide = 1u << 15;
  if (markingMask.n_rows > kMaxSide || markingMask.n_cols > kMaxSide) {
    throw std::invalid_argument(std::string(who) + ": the marking mask is too large (" +
                                std::to_string(markingMask.n_rows) + " x " + std::to_string(markingMask.n_cols) +
                                "), at most " + std::to_string(kMaxSide) + " pixels a side");
  }
  checkOptions(who, options);
  const int width = static_cast<int>(markingMask.n_cols);
  const int height = static_cast<int>(markingMask.n_rows);
  const Frame frame{arma::vec2{(width - 1) / 2.0, (height - 1) / 2.0}, std::max(width, height) / 2.0};

  const std::vector<Segment> segments = detectSegments(markingMask, frame, options);
  std::vector<std::size_t> active(segments.size());
  std::iota(active.begin(), active.end(), std::size_t{0});

  // A merged marking whose ends stray more than this from the line to its
  // point joins pieces of different markings: genuine ones stray by a
  // fraction of a pixel.
  constexpr double kMergeOffset = 2.0;  // pixels
  const Tolerances tol{std::sin(options.inlierAngle), options.markingWidth / frame.unit, kMergeOffset / frame.unit};
  const Family one = bestFamily(segments, active, tol, options);
  const int oneMarkings = static_cast<int>(one.markings.size());
  if (oneMarkings < options.minMarkings) {
    throw std::runtime_error(std::string(who) + ": the straight markings fix no family of lines (" +
                             markings(oneMarkings) + " found, " + std::to_string(options.minMarkings) +
                             " needed); " + kAskForPoints);
  }

  std::vector<std::size_t> rest;
  std::set_difference(active.begin(), active.end(), one.members.begin(), one.members.end(),
                      std::back_inserter(rest));
  const Family two = bestFamily(segments, rest, tol, options);
  const int twoMarkings = static_cast<int>(two.markings.size());
  if (twoMarkings < options.minMarkings) {
    // Alone, a family is told by its own direction: along the field when
    // nearer the horizontal than the vertical.
    const bool oneAlong = steepness(segments, one) < std::sqrt(0.5);
    throw std::runtime_error(std::string(who) + ": the straight markings fix only one family of lines (" +
                             markings(oneMarkings) + (oneAlong ? " along" : " across") + " the field, " +
                             std::to_string(twoMarkings) + (oneAlong ? " across" : " along") + " it); " +
                             kAskForPoints);
  }

  // The markings along the field are the flatter family.
  const bool oneFirst = steepness(segments, one) <= steepness(segments, two);
  const Family& first = oneFirst ? one : two;
  const Family& second = oneFirst ? two : one;

  VanishingPointFit result;
  result.points.first = imagePoint(first.point, frame);
  result.points.second = imagePoint(second.point, frame);
  result.firstFamily = imageSegments(segments, first.members);
  result.secondFamily = imageSegments(segments, second.members);
  std::vector<std::size_t> unused;
  std::set_difference(rest.begin(), rest.end(), two.members.begin(), two.members.end(), std::back_inserter(unused));
  result.unused = imageSegments(segments, unused);
  return result;
}

}  // namespace

const char* fixText(PointFix fix) {
  switch (fix) {
    case PointFix::markings: return "markings";
    case PointFix::markingAndCamera: return "one marking and the camera";
    case PointFix::camera: return "the camera";
  }
  return "markings";
}

VanishingPointFit fitVanishingPoints(const arma::Mat<unsigned char>& markings,
                                     const VanishingPointOptions& options) {
  return fit("fitVanishingPoints", markings, options);
}

VanishingPoints estimateVanishingPoints(const arma::Mat<unsigned char>& markings,
                                        const VanishingPointOptions& options) {
  return fit("estimateVanishingPoints", markings, options).points;
}

}  // namespace fieldpot
