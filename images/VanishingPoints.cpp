#include "images/VanishingPoints.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry/Labels.h"
#include "images/CameraPoints.h"
#include "images/CircleFocal.h"

namespace fieldpot {

namespace {

const char* const kAskForPoints = "give the vanishing points with --vp1 x,y --vp2 x,y";

// The fit's own coordinates: origin at the image centre, half the longer
// image side as unit. A point (x, y, w) is a direction seen from a camera of
// that nominal focal length, so a point beside the frame, thousands of pixels
// away or at infinity is a unit vector like any other.
struct Frame {
  arma::vec2 centre;
  double unit;
  arma::vec2 toFit(const arma::vec2& p) const { return (p - centre) / unit; }
  arma::vec3 toImage(const arma::vec3& v) const {
    const arma::vec3 p{unit * v(0) + centre(0) * v(2), unit * v(1) + centre(1) * v(2), v(2)};
    return p / arma::norm(p);
  }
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
  if (o.minMarkings < 2) fail("minMarkings", "at least 2", o.minMarkings);
  if (!(std::isfinite(o.minFocal) && o.minFocal > 0.0)) {
    fail("minFocal", "a positive multiple of the frame's longer side", o.minFocal);
  }
  if (!(std::isfinite(o.typicalFocal) && o.typicalFocal > 0.0)) {
    fail("typicalFocal", "a positive multiple of the frame's longer side", o.typicalFocal);
  }
  if (!(std::isfinite(o.maxFocal) && o.maxFocal >= o.minFocal)) {
    fail("maxFocal", "a multiple of the frame's longer side from minFocal", o.maxFocal);
  }
}

// A straight piece of marking: a detected edge moved to the middle of its
// band, in fit coordinates, with the image segment it came from.
struct Piece {
  ImageSegment image;
  arma::vec2 a, b;  // end points, fit coordinates
  double length;    // pixels
  double width;     // of the band, pixels
};

// Whether the median-filtered mask is set at (x, y); outside counts as unset.
bool setAt(const cv::Mat& mask, double x, double y) {
  const long long ix = std::llround(x);
  const long long iy = std::llround(y);
  if (ix < 0 || iy < 0 || ix >= mask.cols || iy >= mask.rows) return false;
  return mask.at<unsigned char>(static_cast<int>(iy), static_cast<int>(ix)) != 0;
}

// A band measured across at one place: the offset of its middle along the
// normal from the place, and its width.
struct Band {
  double offset = 0.0;
  double width = 0.0;
};

// The band of set pixels nearest to p along the normal n, within `reach` of
// p, followed to its ends (at most `widest` across); none when no set pixel
// is that near or the run is wider than `widest`: a blob, not a marking.
std::optional<Band> bandAcross(const cv::Mat& mask, const arma::vec2& p, const arma::vec2& n, double reach,
                               double widest) {
  constexpr double kStep = 0.5;
  const auto at = [&](double t) { return setAt(mask, p(0) + t * n(0), p(1) + t * n(1)); };
  double hit = arma::datum::nan;
  for (double t = 0.0; t <= reach; t += kStep) {
    if (at(t)) {
      hit = t;
      break;
    }
    if (at(-t)) {
      hit = -t;
      break;
    }
  }
  if (std::isnan(hit)) return std::nullopt;
  double low = hit;
  double high = hit;
  while (high - low <= widest && at(high + kStep)) high += kStep;
  while (high - low <= widest && at(low - kStep)) low -= kStep;
  if (high - low > widest) return std::nullopt;
  return Band{(low + high) / 2.0, high - low + kStep};
}

// Whether grass lies beside the band: on either side, past its edges, at
// most of the places measured.
bool grassBeside(const cv::Mat& grass, const arma::vec2& from, const arma::vec2& to, double width) {
  const arma::vec2 d = (to - from) / arma::norm(to - from);
  const arma::vec2 normal{-d(1), d(0)};
  const double reach = width / 2.0 + 3.0;
  constexpr int kSamples = 7;
  int sides[2] = {0, 0};
  for (int k = 1; k <= kSamples; ++k) {
    const arma::vec2 p = from + (to - from) * (static_cast<double>(k) / (kSamples + 1));
    sides[0] += setAt(grass, p(0) + reach * normal(0), p(1) + reach * normal(1));
    sides[1] += setAt(grass, p(0) - reach * normal(0), p(1) - reach * normal(1));
  }
  return 2 * std::max(sides[0], sides[1]) > kSamples;
}

// An Armadillo image as an OpenCV one: Armadillo keeps columns, OpenCV rows,
// so the columns are the rows of the transposed image.
cv::Mat imageOf(const arma::Mat<unsigned char>& mask) {
  const cv::Mat columns(static_cast<int>(mask.n_cols), static_cast<int>(mask.n_rows), CV_8U,
                        const_cast<unsigned char*>(mask.memptr()));
  cv::Mat image;
  cv::transpose(columns, image);
  return image;
}

// A detected segment moved onto the middle of its band: the band measured
// across at places along it on the full-resolution mask, a line fitted to
// the middles found. The detector ran on a smaller image, and its segments
// lie on either edge of a band: the middles fix the marking's line to a
// fraction of a pixel whatever the band's width. Empty where fewer than half
// the places find a band, or the band is wider than `widest`.
std::optional<Piece> pieceOn(const cv::Mat& mask, const arma::vec2& from, const arma::vec2& to, double reach,
                             double widest) {
  const double length = arma::norm(to - from);
  const arma::vec2 d = (to - from) / length;
  const arma::vec2 n{-d(1), d(0)};
  const int places = std::clamp(static_cast<int>(length / 3.0), 5, 128);
  arma::mat middles(2, static_cast<arma::uword>(places));
  std::vector<double> widths;
  arma::uword found = 0;
  for (int k = 0; k < places; ++k) {
    const arma::vec2 p = from + (to - from) * ((k + 0.5) / places);
    if (const std::optional<Band> band = bandAcross(mask, p, n, reach, widest)) {
      middles.col(found++) = p + band->offset * n;
      widths.push_back(band->width);
    }
  }
  if (2 * found <= static_cast<arma::uword>(places)) return std::nullopt;
  middles = middles.head_cols(found);
  std::nth_element(widths.begin(), widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2), widths.end());
  const double width = widths[widths.size() / 2];
  if (width > widest) return std::nullopt;
  // A line through the middles; middles off it (a crossing marking, a stray
  // pixel) are dropped once and the line fitted again. Where many are off
  // it, the segment ran along two bands at once (a far touchline and a line
  // a few pixels from it): no one marking's piece.
  arma::vec2 centre;
  arma::vec2 dir = d;
  for (int round = 0; round < 2; ++round) {
    centre = arma::mean(middles, 1);
    const arma::mat spread = middles.each_col() - centre;
    arma::vec2 values;
    arma::mat22 vectors;
    arma::eig_sym(values, vectors, arma::mat22(spread * spread.t()));
    dir = vectors.col(1);
    const arma::vec2 normal{-dir(1), dir(0)};
    const arma::rowvec off = arma::abs(normal.t() * spread);
    const arma::uvec keep = arma::find(off <= std::max(1.0, 0.25 * width));
    if (keep.n_elem == middles.n_cols) break;
    if (round == 0 && 10 * keep.n_elem < 7 * middles.n_cols) return std::nullopt;
    if (2 * keep.n_elem <= static_cast<arma::uword>(places)) break;
    middles = middles.cols(keep);
  }
  if (arma::dot(dir, d) < 0.0) dir = -dir;
  Piece piece;
  piece.image.from = centre + arma::dot(from - centre, dir) * dir;
  piece.image.to = centre + arma::dot(to - centre, dir) * dir;
  piece.length = arma::norm(piece.image.to - piece.image.from);
  piece.width = width;
  return piece;
}

// `image`: the marking mask, 255 where set; `grass`: 255 on grass, or empty.
std::vector<Piece> detectPieces(cv::Mat image, const Frame& frame, const VanishingPointOptions& options,
                                const cv::Mat& grass) {
  const int rows = image.rows;
  const int cols = image.cols;
  // Stray pixels (label noise) bend the edges of bands they touch: a set
  // pixel with fewer than two set neighbours goes. A median filter would
  // also break thin, nearly level bands at each step of their staircase.
  cv::Mat neighbours;
  cv::boxFilter(image, neighbours, CV_16U, cv::Size(3, 3), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
  image.setTo(0, neighbours < 3 * 255);

  // The detector finds the segments on an image at most kDetectSide pixels
  // a side: it costs in proportion to the pixels, and the segments'
  // positions come from the full-resolution mask afterwards. Averaging keeps
  // a thin band as a fainter one.
  constexpr double kDetectSide = 640.0;
  const double scale = std::min(1.0, kDetectSide / std::max(rows, cols));
  cv::Mat small;
  if (scale < 1.0) {
    cv::resize(image, small, cv::Size(), scale, scale, cv::INTER_AREA);
  } else {
    small = image;
  }
  if (options.blurSigma > 0.0) cv::GaussianBlur(small, small, cv::Size(0, 0), options.blurSigma * std::max(scale, 0.6));
  cv::Ptr<cv::LineSegmentDetector> detector = cv::createLineSegmentDetector(cv::LSD_REFINE_NONE, 1.0);
  std::vector<cv::Vec4f> found;
  detector->detect(small, found);

  // Bands wider than this are no markings (a marking seen from close by in a
  // frame of this size is far thinner).
  const double widest = std::max(24.0, 0.06 * std::max(rows, cols));
  // How far from a detected edge its band may start: the detector's error
  // at its scale, and the blur's spread.
  const double reach = 2.0 / scale + 2.0 * options.blurSigma;
  std::vector<Piece> pieces;
  for (const cv::Vec4f& f : found) {
    // Pixel centres at integers in both images.
    const arma::vec2 from = (arma::vec2{f[0], f[1]} + 0.5) / scale - 0.5;
    const arma::vec2 to = (arma::vec2{f[2], f[3]} + 0.5) / scale - 0.5;
    if (!(arma::norm(to - from) >= options.minSegmentLength)) continue;
    std::optional<Piece> piece = pieceOn(image, from, to, reach, widest);
    if (!piece || !(piece->length >= options.minSegmentLength)) continue;
    if (!grass.empty() && !grassBeside(grass, piece->image.from, piece->image.to, piece->width)) continue;
    piece->a = frame.toFit(piece->image.from);
    piece->b = frame.toFit(piece->image.to);
    pieces.push_back(*piece);
  }
  return pieces;
}

// A marking: the pieces on one straight line (the two edges of a band, the
// bits of a broken one) and the line fitted to them.
struct Marking {
  std::vector<std::size_t> pieces;
  arma::vec2 mid;   // middle of the extent seen
  arma::vec2 dir;   // unit direction
  arma::vec3 line;  // (a, b, c), a^2 + b^2 = 1: a x + b y + c = 0
  double span = 0;  // extent along dir, fit units
  double covered = 0;  // of the extent, the length its pieces cover
  double sigma = 0;  // standard error of its direction, radians
};

// The line through the pieces' end points, each end weighted by its piece's
// length: pieces spread along a marking fix its direction far better than
// any one of them.
void fitMarking(const std::vector<Piece>& pieces, Marking& m) {
  double weight = 0.0;
  arma::vec2 centre(arma::fill::zeros);
  for (std::size_t k : m.pieces) {
    weight += 2.0 * pieces[k].length;
    centre += pieces[k].length * (pieces[k].a + pieces[k].b);
  }
  centre /= weight;
  arma::mat22 scatter(arma::fill::zeros);
  for (std::size_t k : m.pieces) {
    for (const arma::vec2* p : {&pieces[k].a, &pieces[k].b}) {
      const arma::vec2 d = *p - centre;
      scatter += pieces[k].length * (d * d.t());
    }
  }
  arma::vec2 values;
  arma::mat22 vectors;
  arma::eig_sym(values, vectors, scatter);
  m.dir = vectors.col(1);
  const arma::vec2 normal{-m.dir(1), m.dir(0)};
  std::vector<std::pair<double, double>> stretches;
  for (std::size_t k : m.pieces) {
    const double a = arma::dot(pieces[k].a - centre, m.dir);
    const double b = arma::dot(pieces[k].b - centre, m.dir);
    stretches.emplace_back(std::min(a, b), std::max(a, b));
  }
  std::sort(stretches.begin(), stretches.end());
  const double low = stretches.front().first;
  double high = -std::numeric_limits<double>::infinity();
  m.covered = 0.0;
  for (const auto& [from, to] : stretches) {
    if (to > high) m.covered += to - std::max(from, high);
    high = std::max(high, to);
  }
  m.mid = centre + 0.5 * (low + high) * m.dir;
  m.line = arma::vec3{normal(0), normal(1), -arma::dot(normal, centre)};
  m.span = high - low;
}

// Distance of a fit-coordinate point from a marking's line.
double offTheLine(const Marking& m, const arma::vec2& p) {
  return std::abs(m.line(0) * p(0) + m.line(1) * p(1) + m.line(2));
}

// Groups the pieces into markings: each starts from the longest piece left
// and takes in, while any does, the pieces whose ends lie on its line (within
// `width` fit units and a few degrees), refitted each time. Both edges of a
// band were moved to its middle, so they meet here whatever the band's width.
std::vector<Marking> markingsOf(const std::vector<Piece>& pieces, double width, double unit) {
  static const double kOnLineSine = std::sin(3.0 * arma::datum::pi / 180.0);
  std::vector<std::size_t> order(pieces.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return pieces[a].length > pieces[b].length; });
  std::vector<bool> taken(pieces.size(), false);
  std::vector<Marking> markings;
  for (std::size_t first : order) {
    if (taken[first]) continue;
    taken[first] = true;
    Marking m;
    m.pieces = {first};
    fitMarking(pieces, m);
    for (bool grew = true; grew;) {
      grew = false;
      for (std::size_t k : order) {
        if (taken[k]) continue;
        const Piece& p = pieces[k];
        const double tol = std::max(width, 0.35 * std::max(p.width, pieces[first].width) / unit);
        const arma::vec2 d = (p.b - p.a) / arma::norm(p.b - p.a);
        if (offTheLine(m, p.a) > tol || offTheLine(m, p.b) > tol ||
            std::abs(d(0) * m.dir(1) - d(1) * m.dir(0)) > kOnLineSine) {
          continue;
        }
        Marking grown = m;
        grown.pieces.push_back(k);
        fitMarking(pieces, grown);
        const bool allOn = std::all_of(grown.pieces.begin(), grown.pieces.end(), [&](std::size_t j) {
          return offTheLine(grown, pieces[j].a) <= tol && offTheLine(grown, pieces[j].b) <= tol;
        });
        // Pieces far apart for their length line up by chance (bits of
        // noise, markings of other lines): a marking is mostly covered.
        constexpr double kMinCover = 0.4;
        if (!allOn || grown.covered < kMinCover * grown.span) continue;
        taken[k] = true;
        m = std::move(grown);
        grew = true;
      }
    }
    markings.push_back(std::move(m));
  }
  return markings;
}

// Sine of the angle between the marking and the line from its middle to the
// homogeneous point v; 1 when v is the middle itself.
double sineTo(const Marking& m, const arma::vec3& v) {
  const double ux = v(0) - v(2) * m.mid(0);
  const double uy = v(1) - v(2) * m.mid(1);
  const double size = std::hypot(ux, uy);
  if (size == 0.0) return 1.0;
  return std::abs(m.dir(0) * uy - m.dir(1) * ux) / size;
}

// The tolerances of belonging to a point, in fit units.
struct Tolerances {
  double maxSine;    // of the angle between a marking and the line to its point
  double maxOffset;  // how far a marking's ends may stray from the line through its middle to the point
  double minSine;    // below this angle any marking belongs
  double corner;     // how far past a marking's ends a point may not lie
};

// Whether v lies beside the marking's extent, within `margin` of its ends.
// A vanishing point lies on the horizon, above all the ground: where two
// markings meet at a corner of the field's lines, no point vanishes.
bool alongside(const Marking& m, const arma::vec3& v, double margin) {
  const double reach = (m.span / 2.0 + margin) * std::abs(v(2));
  return std::abs(m.dir(0) * (v(0) - v(2) * m.mid(0)) + m.dir(1) * (v(1) - v(2) * m.mid(1))) <= reach;
}

bool pointsAt(const Marking& m, const arma::vec3& v, const Tolerances& tol) {
  const double sine = sineTo(m, v);
  return sine <= tol.maxSine && (sine <= tol.minSine || sine * m.span / 2.0 <= tol.maxOffset) &&
         !alongside(m, v, tol.corner);
}

// The point that minimises the sum of squared sines of the angles between
// each marking and the line from its middle to the point, each over the
// square of its direction's error. The sine is l . v / |u| (l the marking's
// unit-normal line, u the direction from its middle to v), so reweighting the
// homogeneous least squares by 1 / |u| of the previous point converges to it;
// the smallest right singular vector solves each step, points at infinity
// included. Also gives the point's standard error, radians on the sphere of
// the fit coordinates: one over the second-smallest singular value, scaled
// by the markings' scatter about the point where more than two fix it.
struct PointFit {
  arma::vec3 point;
  double error;
};

PointFit leastSquaresPoint(const std::vector<const Marking*>& markings, const arma::vec3& start) {
  constexpr double kMinReach = 1e-3;
  constexpr int kSteps = 8;
  arma::vec3 v = start;
  double error = arma::datum::inf;
  arma::mat A(std::max<std::size_t>(markings.size(), 3), 3, arma::fill::zeros);
  for (int step = 0; step < kSteps; ++step) {
    for (std::size_t r = 0; r < markings.size(); ++r) {
      const Marking& m = *markings[r];
      const double reach = std::max(kMinReach, std::hypot(v(0) - v(2) * m.mid(0), v(1) - v(2) * m.mid(1)));
      A.row(r) = m.line.t() / (m.sigma * reach);
    }
    arma::mat U;
    arma::vec sigma;
    arma::mat V;
    if (!arma::svd_econ(U, sigma, V, A, "right")) break;
    arma::vec3 next = V.col(2);
    if (arma::dot(next, v) < 0.0) next = -next;
    // The markings' scatter about the point, where more than two fix it,
    // scales the error their assumed direction errors give: on clean masks
    // they are far better than a pixel over their span.
    constexpr double kMinScale = 0.2;
    const double scale = markings.size() > 2 ? std::max(kMinScale, sigma(2) / std::sqrt(markings.size() - 2.0)) : 1.0;
    error = sigma(1) > 0.0 ? scale / sigma(1) : arma::datum::inf;
    const double change = arma::norm(next - v);
    v = next;
    if (change < 1e-12) break;
  }
  return {v, error};
}

// A family: its point (fit coordinates, unit norm) and its markings.
struct Family {
  arma::vec3 point{0.0, 0.0, 1.0};
  std::vector<std::size_t> markings;
  double support = 0.0;  // summed span of its markings
  double error = arma::datum::inf;
  PointFix fix = PointFix::markings;
};

Family familyAt(const std::vector<Marking>& markings, const arma::vec3& v, const Tolerances& tol,
                const std::vector<bool>& excluded) {
  Family f;
  f.point = v;
  for (std::size_t i = 0; i < markings.size(); ++i) {
    if (excluded[i] || !pointsAt(markings[i], v, tol)) continue;
    f.markings.push_back(i);
    f.support += markings[i].covered;
  }
  return f;
}

// Refits a family's point to its markings and takes its members again, until
// they settle.
void settle(const std::vector<Marking>& markings, Family& f, const Tolerances& tol, const std::vector<bool>& excluded) {
  constexpr int kRounds = 6;
  for (int round = 0; round < kRounds && f.markings.size() >= 2; ++round) {
    std::vector<const Marking*> members;
    for (std::size_t i : f.markings) members.push_back(&markings[i]);
    const PointFit fit = leastSquaresPoint(members, f.point);
    Family next = familyAt(markings, fit.point, tol, excluded);
    next.error = fit.error;
    if (next.markings.size() < 2) break;
    const bool same = next.markings == f.markings;
    f = std::move(next);
    if (same) break;
  }
}

// The cosine of the angle between two points' directions seen from a camera
// of focal length f (fit units) at the frame's centre: 0 when they can be the
// field's two axes.
double cosineAt(const arma::vec3& v1, const arma::vec3& v2, double f) {
  const arma::vec3 d1{v1(0), v1(1), f * v1(2)};
  const arma::vec3 d2{v2(0), v2(1), f * v2(2)};
  return arma::dot(d1, d2) / (arma::norm(d1) * arma::norm(d2));
}

// The focal length, fit units, at which the two directions are at right
// angles; NaN when none is (points on the same side of the centre), infinity
// when one lies at infinity.
double focalOf(const arma::vec3& v1, const arma::vec3& v2) {
  const double across = v1(0) * v2(0) + v1(1) * v2(1);
  const double depth = v1(2) * v2(2);
  if (depth == 0.0) return std::abs(across) < 1e-12 ? arma::datum::inf : arma::datum::nan;
  const double f2 = -across / depth;
  return f2 > 0.0 ? std::sqrt(f2) : arma::datum::nan;
}

// Whether some focal length in [low, high] puts the two directions within
// `sine` of a right angle.
bool rightAngled(const arma::vec3& v1, const arma::vec3& v2, double low, double high, double sine) {
  const double f = focalOf(v1, v2);
  if (f >= low && f <= high) return true;
  return std::abs(cosineAt(v1, v2, low)) <= sine || std::abs(cosineAt(v1, v2, high)) <= sine;
}

// The point on the marking's line whose direction is at right angles to v's
// for a camera of focal length f: l x (the polar line of v).
arma::vec3 rightAngleOn(const Marking& m, const arma::vec3& v, double f) {
  const arma::vec3 polar{v(0), v(1), f * f * v(2)};
  arma::vec3 p = arma::cross(m.line, polar);
  const double size = arma::norm(p);
  return size > 0.0 ? arma::vec3(p / size) : arma::vec3(p);
}

// Angle between two points' directions on the fit's sphere, either sign.
double angleBetween(const arma::vec3& a, const arma::vec3& b) {
  return std::acos(std::min(1.0, std::abs(arma::dot(a, b)) / (arma::norm(a) * arma::norm(b))));
}

// Whether every marking lies below the horizon through a and b (beyond
// `margin`): the ground lies below the horizon, all of it, in a frame taken
// the right way up.
bool belowOneHorizon(const std::vector<Marking>& markings, const arma::vec3& a, const arma::vec3& b, double margin) {
  arma::vec3 h = arma::cross(a, b);
  const double size = std::hypot(h(0), h(1));
  if (!(size > 0.0)) return true;  // both at infinity: the horizon is the line at infinity
  h /= size;
  // Positive below the horizon. A broadcast camera is rolled by a few
  // degrees at most: a horizon steeper than 45 degrees is no horizon.
  if (std::abs(h(1)) < std::abs(h(0))) return false;
  if (h(1) < 0.0) h = -h;
  for (const Marking& m : markings) {
    for (double end : {-0.5, 0.5}) {
      const arma::vec2 p = m.mid + end * m.span * m.dir;
      if (h(0) * p(0) + h(1) * p(1) + h(2) < -margin) return false;
    }
  }
  return true;
}

// The point of a family of one marking: on that marking, at right angles to
// the other point for a focal length in range, with the horizon above every
// marking. The focal lengths that allow it span a stretch of the marking's
// line; the point is where the allowed focal length that rounds the circles
// best puts it, or, where none makes them round, the one nearest `typical`,
// with the stretch's farther end from it as the error.
std::optional<Family> thinFamily(const std::vector<Marking>& markings, std::size_t index, const Family& other,
                                 double low, double high, double typical, const Tolerances& tol,
                                 const std::vector<arma::mat>& circles) {
  constexpr int kSamples = 96;
  std::vector<arma::vec3> allowed;
  std::vector<double> focal;
  for (int k = 0; k < kSamples; ++k) {
    const double f = low * std::pow(high / low, static_cast<double>(k) / (kSamples - 1));
    const arma::vec3 p = rightAngleOn(markings[index], other.point, f);
    if (!(arma::norm(p) > 0.0) || alongside(markings[index], p, tol.corner)) continue;
    if (!belowOneHorizon(markings, p, other.point, tol.corner)) continue;
    allowed.push_back(p);
    focal.push_back(f);
  }
  if (allowed.empty()) return std::nullopt;
  std::size_t chosen = 0;
  for (std::size_t k = 1; k < allowed.size(); ++k) {
    if (std::abs(std::log(focal[k] / typical)) < std::abs(std::log(focal[chosen] / typical))) chosen = k;
  }
  if (!circles.empty()) {
    // The circles choose where they are round at one allowed focal length,
    // and distinctly less round at half and twice it (a short arc is round
    // at any).
    std::vector<double> round(allowed.size());
    std::size_t roundest = 0;
    for (std::size_t k = 0; k < allowed.size(); ++k) {
      round[k] = circleRoundness(circles, other.point, allowed[k], focal[k]);
      if (round[k] < round[roundest]) roundest = k;
    }
    double away = arma::datum::inf;
    for (std::size_t k = 0; k < allowed.size(); ++k) {
      if (std::abs(std::log(focal[k] / focal[roundest])) >= std::log(2.0)) away = std::min(away, round[k]);
    }
    if (round[roundest] <= kRoundCircles && away >= 2.0 * round[roundest]) chosen = roundest;
  }
  Family f;
  f.markings = {index};
  f.support = markings[index].covered;
  f.fix = PointFix::markingAndCamera;
  f.point = allowed[chosen];
  f.error = std::max(angleBetween(f.point, allowed.front()), angleBetween(f.point, allowed.back())) + other.error;
  return f;
}

// Sine of the family's span-weighted mean direction against the image's
// horizontal (0: horizontal, 1: vertical); directions are axial, so they are
// averaged as doubled angles.
double steepness(const std::vector<Marking>& markings, const Family& family) {
  double c = 0.0;
  double s = 0.0;
  for (std::size_t k : family.markings) {
    const Marking& m = markings[k];
    const double angle = 2.0 * std::atan2(m.dir(1), m.dir(0));
    c += m.span * std::cos(angle);
    s += m.span * std::sin(angle);
  }
  return std::abs(std::sin(0.5 * std::atan2(s, c)));
}

// Whether a's direction lies farther from the axis of the camera at whose
// focal length it is at right angles to b's (a point at infinity lies at
// right angles to the axis).
bool fartherFromAxis(const arma::vec3& a, const arma::vec3& b) {
  const double f = focalOf(a, b);
  if (std::isinf(f) || !std::isfinite(f)) return std::abs(a(2)) <= std::abs(b(2));
  const auto axisCosine = [f](const arma::vec3& v) {
    return std::abs(f * v(2)) / arma::norm(arma::vec3{v(0), v(1), f * v(2)});
  };
  return axisCosine(a) <= axisCosine(b);
}

// Whether the direction from the frame's centre to v lies nearer the rows
// than the columns.
bool towardsTheSide(const arma::vec3& v) { return std::abs(v(0)) >= std::abs(v(1)); }

std::string markingsText(int count) { return std::to_string(count) + (count == 1 ? " marking" : " markings"); }

std::vector<ImageSegment> imageSegments(const std::vector<Piece>& pieces, const std::vector<Marking>& markings,
                                        const std::vector<std::size_t>& indices) {
  std::vector<ImageSegment> out;
  for (std::size_t i : indices)
    for (std::size_t k : markings[i].pieces) out.push_back(pieces[k].image);
  return out;
}

// The candidate points: where two markings meet, drawn by span when there
// are more pairs than `hypotheses`.
std::vector<arma::vec3> candidatePoints(const std::vector<Marking>& markings, const VanishingPointOptions& options) {
  std::vector<arma::vec3> points;
  const auto meet = [&](std::size_t i, std::size_t j) {
    arma::vec3 v = arma::cross(markings[i].line, markings[j].line);
    const double size = arma::norm(v);
    if (size > 1e-12) points.push_back(v / size);
  };
  const std::size_t n = markings.size();
  const double pairs = 0.5 * static_cast<double>(n) * static_cast<double>(n > 0 ? n - 1 : 0);
  if (pairs <= options.hypotheses) {
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) meet(i, j);
  } else {
    std::vector<double> weights(n);
    for (std::size_t i = 0; i < n; ++i) weights[i] = markings[i].span;
    std::discrete_distribution<std::size_t> draw(weights.begin(), weights.end());
    std::mt19937 gen(options.seed);
    for (int h = 0; h < options.hypotheses; ++h) {
      const std::size_t i = draw(gen);
      const std::size_t j = draw(gen);
      if (i != j) meet(i, j);
    }
  }
  return points;
}

// The circles of a label image, for circleFocal: the centre circle's pixels
// as one circle (the halfway line cuts it in two), each arc's as one, in fit
// coordinates; small pieces (label noise) dropped, at most kMostPoints points
// a circle.
std::vector<arma::mat> circlesOf(const cv::Mat& labels, const Frame& frame) {
  constexpr int kLeastPixels = 40;
  constexpr arma::uword kMostPoints = 400;
  std::vector<arma::mat> circles;
  for (const unsigned char cls : {label::kCircle, label::kArc}) {
    // Stray pixels of label noise make components too small to keep.
    const cv::Mat mask = labels == cls;
    cv::Mat components, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, components, stats, centroids, 8, CV_32S);
    int largest = 0;
    for (int c = 1; c < n; ++c) largest = std::max(largest, stats.at<int>(c, cv::CC_STAT_AREA));
    const int least = std::max(kLeastPixels, largest / (cls == label::kCircle ? 10 : 4));
    std::vector<int> group(static_cast<std::size_t>(n), -1);  // the circle each component joins
    int groups = 0;
    for (int c = 1; c < n; ++c) {
      if (stats.at<int>(c, cv::CC_STAT_AREA) < least) continue;
      group[static_cast<std::size_t>(c)] = cls == label::kCircle ? 0 : groups;
      groups = cls == label::kCircle ? 1 : groups + 1;
    }
    std::vector<std::vector<arma::vec2>> points(static_cast<std::size_t>(groups));
    for (int c = 1; c < n; ++c) {
      const int g = group[static_cast<std::size_t>(c)];
      if (g < 0) continue;
      // Within the component's bounding box only.
      const int x0 = stats.at<int>(c, cv::CC_STAT_LEFT);
      const int y0 = stats.at<int>(c, cv::CC_STAT_TOP);
      for (int y = y0; y < y0 + stats.at<int>(c, cv::CC_STAT_HEIGHT); ++y) {
        const int* row = components.ptr<int>(y);
        for (int x = x0; x < x0 + stats.at<int>(c, cv::CC_STAT_WIDTH); ++x) {
          if (row[x] == c) {
            points[static_cast<std::size_t>(g)].push_back(
                frame.toFit(arma::vec2{static_cast<double>(x), static_cast<double>(y)}));
          }
        }
      }
    }
    for (const std::vector<arma::vec2>& p : points) {
      const arma::uword step = std::max<arma::uword>(1, p.size() / kMostPoints);
      arma::mat m(2, (p.size() + step - 1) / step);
      for (arma::uword k = 0; k < m.n_cols; ++k) m.col(k) = p[k * step];
      circles.push_back(std::move(m));
    }
  }
  return circles;
}

// markingMask: 255 where a straight marking is; grass: 255 on grass, or
// empty when there is none to test against.
VanishingPointFit fit(const char* who, const cv::Mat& markingMask, const VanishingPointOptions& options,
                      const cv::Mat& grass = cv::Mat(), const cv::Mat& labels = cv::Mat()) {
  checkOptions(who, options);
  const int width = markingMask.cols;
  const int height = markingMask.rows;
  const Frame frame{arma::vec2{(width - 1) / 2.0, (height - 1) / 2.0}, std::max(width, height) / 2.0};

  const std::vector<Piece> pieces = detectPieces(markingMask.clone(), frame, options, grass);
  // Pieces on one line within this many pixels are one marking.
  constexpr double kSameLine = 2.5;
  std::vector<Marking> all = markingsOf(pieces, kSameLine / frame.unit, frame.unit);
  // A marking's direction is known to about a pixel over its span.
  constexpr double kEndError = 0.75;  // pixels
  constexpr double kMinSigma = 0.0005;  // radians
  std::vector<Marking> markings;
  for (Marking& m : all) {
    const double spanPixels = m.span * frame.unit;
    if (spanPixels < 2.0 * options.minSegmentLength) {
      // A short marking of one short piece: too uncertain to steer a point.
      if (m.pieces.size() < 2 && spanPixels < 2.5 * options.minSegmentLength) continue;
    }
    m.sigma = std::max(kMinSigma, 2.0 * kEndError / spanPixels);
    markings.push_back(std::move(m));
  }

  // A marking's ends stray from the line to its point by under a couple of
  // pixels; short ones are held to the inlier angle instead.
  constexpr double kMaxOffset = 2.5;  // pixels
    // Markings meeting at a corner meet within this of their ends.
  constexpr double kCorner = 6.0;  // pixels
  const Tolerances tol{std::sin(options.inlierAngle), kMaxOffset / frame.unit, std::sin(0.2 * arma::datum::pi / 180.0),
                       kCorner / frame.unit};
  const double lowFocal = options.minFocal * 2.0;  // fit units: half the longer side
  const double highFocal = options.maxFocal * 2.0;
  const double typicalFocal = std::clamp(options.typicalFocal, options.minFocal, options.maxFocal) * 2.0;
  // Two families at right angles only within this.
  const double rightSine = std::sin(3.0 * arma::datum::pi / 180.0);

  const std::vector<arma::mat> circles = labels.empty() ? std::vector<arma::mat>() : circlesOf(labels, frame);
  const std::vector<bool> none(markings.size(), false);
  std::vector<Family> candidates;
  for (const arma::vec3& v : candidatePoints(markings, options)) {
    Family f = familyAt(markings, v, tol, none);
    if (f.markings.size() >= 2) candidates.push_back(std::move(f));
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Family& a, const Family& b) { return a.support > b.support; });
  // The strongest distinct candidates: a family found again through other
  // pairs of its markings counts once.
  constexpr std::size_t kKept = 24;
  std::vector<Family> kept;
  for (Family& f : candidates) {
    if (kept.size() >= kKept) break;
    const bool seen = std::any_of(kept.begin(), kept.end(), [&](const Family& k) { return k.markings == f.markings; });
    if (!seen) kept.push_back(std::move(f));
  }
  for (Family& f : kept) settle(markings, f, tol, none);

  // The best pair of families: most support between them, markings counted
  // once, the two points able to be the axes of one camera.
  struct Choice {
    Family one, two;
    double support = -1.0;
    bool paired = false;
  } best;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].support > best.support && !best.paired) {
      best.one = kept[i];
      best.support = kept[i].support;
    }
    std::vector<bool> taken(markings.size(), false);
    for (std::size_t k : kept[i].markings) taken[k] = true;
    for (std::size_t j = 0; j < kept.size(); ++j) {
      if (j == i) continue;
      Family two = familyAt(markings, kept[j].point, tol, taken);
      if (two.markings.size() < 2) continue;
      settle(markings, two, tol, taken);
      if (two.markings.size() < 2) continue;
      if (!rightAngled(kept[i].point, two.point, lowFocal, highFocal, rightSine)) continue;
      if (!belowOneHorizon(markings, kept[i].point, two.point, tol.corner)) continue;
      const double support = kept[i].support + two.support;
      if (!best.paired || support > best.support) {
        best = Choice{kept[i], std::move(two), support, true};
      }
    }
  }

  const int oneCount = static_cast<int>(best.one.markings.size());
  if (best.support < 0.0 || oneCount < options.minMarkings) {
    const int count = static_cast<int>(markings.size());
    const std::string found =
        count < options.minMarkings
            ? markingsText(count) + " found, " + std::to_string(options.minMarkings) + " needed"
            : markingsText(count) + " found, but no " + std::to_string(options.minMarkings) +
                  " of them meet where a vanishing point can lie";
    throw std::runtime_error(std::string(who) + ": the straight markings fix no family of lines (" + found + "); " +
                             kAskForPoints);
  }
  if (!best.paired) {
    // No two families: a single marking of the other, at right angles to a
    // family for a focal length in range, fixes the other point along that
    // marking. Of every family found, with the longest marking that can
    // complete it, the pair with most support.
    double support = -1.0;
    for (const Family& one : kept) {
      if (static_cast<int>(one.markings.size()) < options.minMarkings) continue;
      std::vector<bool> used(markings.size(), false);
      for (std::size_t k : one.markings) used[k] = true;
      std::vector<std::size_t> rest;
      for (std::size_t k = 0; k < markings.size(); ++k)
        if (!used[k]) rest.push_back(k);
      std::stable_sort(rest.begin(), rest.end(),
                       [&](std::size_t a, std::size_t b) { return markings[a].span > markings[b].span; });
      for (std::size_t k : rest) {
        // A marking nearly pointing at the family's point is one of its own
        // that its tolerances left out, not one of the other direction.
        static const double kOtherDirection = std::sin(10.0 * arma::datum::pi / 180.0);
        if (sineTo(markings[k], one.point) < kOtherDirection) continue;
        std::optional<Family> thin = thinFamily(markings, k, one, lowFocal, highFocal, typicalFocal, tol, circles);
        if (!thin) continue;
        if (one.support + thin->support > support) {
          support = one.support + thin->support;
          best.one = one;
          best.two = std::move(*thin);
          best.paired = true;
        }
        break;
      }
    }
    if (!best.paired) {
      const bool along = steepness(markings, best.one) < std::sqrt(0.5);
      throw std::runtime_error(std::string(who) + ": the straight markings fix only one family of lines (" +
                               markingsText(oneCount) + (along ? " along" : " across") + " the field, 0" +
                               (along ? " across" : " along") + " it); " + kAskForPoints);
    }
  }
  if (options.minMarkings > 2 && static_cast<int>(best.two.markings.size()) < options.minMarkings) {
    const bool along = steepness(markings, best.one) < std::sqrt(0.5);
    throw std::runtime_error(std::string(who) + ": the straight markings fix only one family of lines (" +
                             markingsText(oneCount) + (along ? " along" : " across") + " the field, " +
                             std::to_string(best.two.markings.size()) + (along ? " across" : " along") + " it); " +
                             kAskForPoints);
  }

  // Both points together as the two axes of one camera: the markings of
  // both families fix it, and where one family alone leaves its point loose
  // (markings nearly parallel, or one marking) the right angle and the
  // focal range hold it.
  {
    std::vector<AxisMarking> axisMarkings;
    for (int family = 0; family < 2; ++family) {
      for (std::size_t k : (family == 0 ? best.one : best.two).markings) {
        axisMarkings.push_back(AxisMarking{markings[k].line, markings[k].mid, markings[k].sigma, family});
      }
    }
    // The circles, where the labels show them, tell the focal length to a
    // few per cent; else broadcast focal lengths lie within a factor of
    // about 4 of the typical one either way (one standard error in the
    // logarithm).
    const std::optional<double> rounding = circleFocal(circles, best.one.point, best.two.point, lowFocal, highFocal);
    const double focalSpread = rounding ? std::log(1.1) : std::log(4.0);
    const double priorFocal = rounding ? *rounding : typicalFocal;
    // Broadcast cameras hold the horizon level to a few degrees; the prior
    // only steadies what the markings leave loose.
    const double rollSpread = std::sin(6.0 * arma::datum::pi / 180.0);
    const CameraPoints camera = refineAsCamera(axisMarkings, best.one.point, best.two.point,
                                               focalOf(best.one.point, best.two.point), lowFocal, highFocal,
                                               priorFocal, focalSpread, rollSpread);
    best.one.point = camera.first;
    best.two.point = camera.second;
  }

  // Which point is which: a broadcast camera looks at the field from beside
  // it, its pan within 45 degrees of looking straight across, and so sees
  // the field's length at a wider angle from its axis than the width: the
  // first point lies farther from the camera's axis. A point at infinity is
  // at right angles to it. Where one point rests on a single marking, its
  // place along that marking is a guess of the focal length, so the point
  // fixed by markings decides alone: seen from the frame's centre, the
  // field's length vanishes to the side, its width above.
  const bool oneFirst = best.two.fix == PointFix::markings ? fartherFromAxis(best.one.point, best.two.point)
                                                           : towardsTheSide(best.one.point);
  const Family& first = oneFirst ? best.one : best.two;
  const Family& second = oneFirst ? best.two : best.one;

  VanishingPointFit result;
  const auto estimate = [&](const Family& f) {
    PointEstimate e;
    e.point = frame.toImage(f.point);
    e.fix = f.fix;
    e.markings = static_cast<int>(f.markings.size());
    e.uncertainty = f.error;
    return e;
  };
  result.first = estimate(first);
  result.second = estimate(second);
  result.points = VanishingPoints{result.first.point, result.second.point};
  const double focal = focalOf(first.point, second.point);
  result.focal = std::isfinite(focal) ? focal * frame.unit : arma::datum::nan;
  // The errors above are on the fit's sphere; seen from the implied camera.
  if (std::isfinite(result.focal)) {
    const double scale = std::min(1.0, result.focal / frame.unit);
    result.first.uncertainty *= scale;
    result.second.uncertainty *= scale;
  }
  result.firstFamily = imageSegments(pieces, markings, first.markings);
  result.secondFamily = imageSegments(pieces, markings, second.markings);
  std::vector<std::size_t> unused;
  std::vector<bool> inFamily(markings.size(), false);
  for (std::size_t k : first.markings) inFamily[k] = true;
  for (std::size_t k : second.markings) inFamily[k] = true;
  for (std::size_t k = 0; k < markings.size(); ++k)
    if (!inFamily[k]) unused.push_back(k);
  result.unused = imageSegments(pieces, markings, unused);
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

namespace {

void checkSize(const char* who, const char* what, const arma::Mat<unsigned char>& image) {
  if (image.n_elem == 0) {
    throw std::invalid_argument(std::string(who) + ": the " + what + " is empty (" + std::to_string(image.n_rows) +
                                " x " + std::to_string(image.n_cols) + ")");
  }
  constexpr arma::uword kMaxSide = 1u << 15;
  if (image.n_rows > kMaxSide || image.n_cols > kMaxSide) {
    throw std::invalid_argument(std::string(who) + ": the " + what + " is too large (" +
                                std::to_string(image.n_rows) + " x " + std::to_string(image.n_cols) + "), at most " +
                                std::to_string(kMaxSide) + " pixels a side");
  }
}

VanishingPointFit fitOfMask(const char* who, const arma::Mat<unsigned char>& markings,
                            const VanishingPointOptions& options) {
  checkSize(who, "marking mask", markings);
  return fit(who, imageOf(markings) != 0, options);
}

}  // namespace

VanishingPointFit fitVanishingPoints(const arma::Mat<unsigned char>& markings,
                                     const VanishingPointOptions& options) {
  return fitOfMask("fitVanishingPoints", markings, options);
}

VanishingPointFit fitVanishingPointsOfLabels(const arma::Mat<unsigned char>& labels,
                                             const VanishingPointOptions& options) {
  // The tools' refusals have always named the estimate.
  const char* who = "estimateVanishingPoints";
  checkSize(who, "label image", labels);
  const cv::Mat image = imageOf(labels);
  if (cv::countNonZero(image > label::kLast) > 0) {
    const arma::uvec bad = arma::find(labels > label::kLast, 1);
    throw std::invalid_argument(std::string(who) + ": the label image holds " + std::to_string(labels(bad(0))) +
                                ", no class (0 other, 1 grass, 2 straight marking, 3 centre circle, 4 arc)");
  }
  // Markings lie on grass, so every class above "other" is grass; labels
  // made from a marking mask alone have no grass to test against.
  const bool anyGrass = cv::countNonZero(image == label::kGrass) > 0;
  return fit(who, image == label::kMarking, options, anyGrass ? cv::Mat(image >= label::kGrass) : cv::Mat(), image);
}

VanishingPoints estimateVanishingPoints(const arma::Mat<unsigned char>& markings,
                                        const VanishingPointOptions& options) {
  return fitOfMask("estimateVanishingPoints", markings, options).points;
}

}  // namespace fieldpot
