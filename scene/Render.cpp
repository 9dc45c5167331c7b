/*
 * Rasterises a camera's view of the field into six binary maps by inverse mapping. Each pixel on
 * the ground side of the horizon is sent through the inverse homography to the plane, classed as
 * field, run-off or stand, and tested against every marking with a first-order image-space
 * distance, so lines keep a near-constant pixel width at any depth. Random draws come from the
 * caller's generator in a fixed order (missing stretches per marking, then occluding discs, then
 * per-map noise), so the same options and generator state give the same maps. labelImage then
 * reduces the maps to one class per pixel.
 */
#include "scene/Render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "geometry/FieldModel.h"
#include "geometry/Homography.h"
#include "geometry/Labels.h"

namespace fieldpot {

namespace {

// Length along a marking (metres) of the stretches that go missing together.
constexpr double kStretch = 3.0;
// Radii of the occluding discs, pixels.
constexpr double kBlobMinRadius = 5.0;
constexpr double kBlobMaxRadius = 15.0;

// Which stretches of one marking are missing: entry i covers [i, i + 1) x kStretch
// of its length parameter, measured from 0.
arma::Col<unsigned char> missingStretches(double length, double rate, std::mt19937& gen) {
  // The table covers the length in kStretch pieces plus one spare entry, so a point exactly at the
  // end still has one. Length 68 gives ceil(22.67) + 1 = 24 entries; length 6 gives 3, and along =
  // 6 indexes entry 2.
  const arma::uword count = static_cast<arma::uword>(std::ceil(length / kStretch)) + 1;
  arma::Col<unsigned char> missing(count, arma::fill::zeros);
  if (rate > 0.0) {
    std::bernoulli_distribution drop(rate);
    // At rate 0 nothing is drawn from gen, so clean renders consume no random numbers here.
    for (arma::uword i = 0; i < count; ++i) missing(i) = drop(gen) ? 1 : 0;
  }
  return missing;
}

bool isMissing(const arma::Col<unsigned char>& missing, double along) {
  // Positions off the table, whether negative or past its end, count as present.
  const double index = std::floor(along / kStretch);
  if (index < 0.0 || index >= static_cast<double>(missing.n_elem)) return false;
  return missing(static_cast<arma::uword>(index)) != 0;
}

// The plane point under a pixel and the derivatives of its coordinates along
// the image axes.
struct PlanePoint {
  double x, y;
  double dxdu, dxdv, dydu, dydv;
};

// The plane point is (a / w, b / w); each derivative comes from the quotient rule, e.g. dx/du =
// (Hinv(0, 0) w - a Hinv(2, 0)) / w².
PlanePoint planePoint(const arma::mat33& Hinv, double u, double v) {
  const double a = Hinv(0, 0) * u + Hinv(0, 1) * v + Hinv(0, 2);
  const double b = Hinv(1, 0) * u + Hinv(1, 1) * v + Hinv(1, 2);
  const double w = Hinv(2, 0) * u + Hinv(2, 1) * v + Hinv(2, 2);
  const double w2 = w * w;
  return {a / w,
          b / w,
          (Hinv(0, 0) * w - a * Hinv(2, 0)) / w2,
          (Hinv(0, 1) * w - a * Hinv(2, 1)) / w2,
          (Hinv(1, 0) * w - b * Hinv(2, 0)) / w2,
          (Hinv(1, 1) * w - b * Hinv(2, 1)) / w2};
}

// First-order image distance to the zero set of a plane function f with
// plane gradient (gx, gy): |f| / |image gradient of f|.
double imageDistance(const PlanePoint& p, double f, double gx, double gy) {
  // Chain rule: the plane gradient times the pixel-to-plane Jacobian gives f's change per pixel,
  // and |f| over its length is in pixels. A point 0.1 m off a line, where one pixel spans 0.05 m
  // across it, lies 2 pixels away.
  const double du = gx * p.dxdu + gy * p.dydu;
  const double dv = gx * p.dxdv + gy * p.dydv;
  return std::abs(f) / std::hypot(du, dv);
}

bool onArc(const PlanePoint& p, const field::Arc& arc, const arma::Col<unsigned char>& missing,
           double halfWidth) {
  // minX and maxX bound which part of its circle an arc draws.
  if (p.x < arc.minX || p.x > arc.maxX) return false;
  const double dx = p.x - arc.cx;
  const double dy = p.y - arc.cy;
  const double rho = std::hypot(dx, dy);
  // At the exact centre the radial direction is undefined, so that pixel is never on the arc.
  if (rho == 0.0) return false;
  if (imageDistance(p, rho - arc.radius, dx / rho, dy / rho) > halfWidth) return false;
  // atan2 + pi runs over 0 .. 2 pi; times the radius it gives an arc length over 0 ..
  // circumference, the span the missing table was drawn for.
  return !isMissing(missing, (std::atan2(dy, dx) + arma::datum::pi) * arc.radius);
}

void checkOptions(const RenderOptions& options) {
  // Each check is a negated range, so a NaN option fails it too.
  if (!(options.lineWidth >= 0.0)) {
    throw std::invalid_argument("renderMaps: line width must not be negative");
  }
  if (!(options.noiseRate >= 0.0 && options.noiseRate <= 1.0)) {
    throw std::invalid_argument("renderMaps: noise rate must lie in 0..1");
  }
  if (!(options.missingLines >= 0.0 && options.missingLines <= 1.0)) {
    throw std::invalid_argument("renderMaps: missing-line rate must lie in 0..1");
  }
  if (!(options.runOff >= 0.0 && options.runOff <= kMaxRunOff)) {
    throw std::invalid_argument("renderMaps: run-off must lie in 0..50 metres");
  }
  if (!(options.greenStands >= 0.0 && std::isfinite(options.greenStands))) {
    throw std::invalid_argument("renderMaps: the green stands' depth must be a finite length >= 0");
  }
  // Boards are drawn at the run-off's edge; with no run-off they would sit on the touchlines and
  // goal lines.
  if (options.boards && options.runOff == 0.0) {
    throw std::invalid_argument("renderMaps: boards stand at the edge of the run-off and need a run-off above 0");
  }
}

// Where the boards stand: the run-off's edge, as markings of either family.
struct Boards {
  std::array<field::Segment, 2> alongX;  // y = const, beyond the touchlines
  std::array<field::Segment, 2> alongY;  // x = const, behind the goal lines
};

Boards boardsAt(double runOff) {
  const double r = runOff;
  // As used below, each segment reads {at, from, to}: y = -r and y = kWidth + r across x from -r
  // to kLength + r, then x = -r and x = kLength + r across y from -r to kWidth + r, so the four
  // meet at the corners.
  return {{{{-r, -r, field::kLength + r}, {field::kWidth + r, -r, field::kLength + r}}},
          {{{-r, -r, field::kWidth + r}, {field::kLength + r, -r, field::kWidth + r}}}};
}

void occlude(SceneMaps& maps, const arma::mat33& H, int count, std::mt19937& gen) {
  std::uniform_real_distribution<double> alongX(0.0, field::kLength);
  std::uniform_real_distribution<double> alongY(0.0, field::kWidth);
  std::uniform_real_distribution<double> radius(kBlobMinRadius, kBlobMaxRadius);
  for (int i = 0; i < count; ++i) {
    // Each blob draws x, then y, then radius, in that order. Centres fall uniformly on the field
    // in metres; radii are in pixels whatever the depth.
    const double px = alongX(gen);
    const double py = alongY(gen);
    const arma::vec2 centre = applyHomography(H, arma::vec2{px, py});
    const double r = radius(gen);
    const long long width = static_cast<long long>(maps.field.n_cols);
    const long long height = static_cast<long long>(maps.field.n_rows);
    // The disc's box is clipped to the frame; a centre far outside gives x0 > x1 or y0 > y1, and
    // no pixels change.
    const long long x0 = std::max(0LL, static_cast<long long>(std::floor(centre(0) - r)));
    const long long x1 = std::min(width - 1, static_cast<long long>(std::ceil(centre(0) + r)));
    const long long y0 = std::max(0LL, static_cast<long long>(std::floor(centre(1) - r)));
    const long long y1 = std::min(height - 1, static_cast<long long>(std::ceil(centre(1) + r)));
    for (long long x = x0; x <= x1; ++x) {
      for (long long y = y0; y <= y1; ++y) {
        if (std::hypot(x - centre(0), y - centre(1)) > r) continue;
        const arma::uword row = static_cast<arma::uword>(y);
        const arma::uword col = static_cast<arma::uword>(x);
        // The field map is left alone, so blobs hide features but not the field's extent.
        maps.grass(row, col) = 0;
        maps.horLines(row, col) = 0;
        maps.verLines(row, col) = 0;
        maps.ellipse(row, col) = 0;
        maps.circle(row, col) = 0;
      }
    }
  }
}

void addNoise(arma::Mat<unsigned char>& map, double rate, std::mt19937& gen) {
  // Each pixel flips independently with probability `rate`, visited column by column, so the draws
  // follow one fixed order.
  std::bernoulli_distribution flip(rate);
  for (arma::uword col = 0; col < map.n_cols; ++col) {
    for (arma::uword row = 0; row < map.n_rows; ++row) {
      if (flip(gen)) map(row, col) = map(row, col) ? 0 : 1;
    }
  }
}

}  // namespace

SceneMaps renderMaps(const arma::mat33& H, int width, int height, const RenderOptions& options,
                     std::mt19937& gen) {
  checkOptions(options);
  const arma::uword rows = static_cast<arma::uword>(height);
  const arma::uword cols = static_cast<arma::uword>(width);
  SceneMaps maps{arma::Mat<unsigned char>(rows, cols, arma::fill::zeros),
                 arma::Mat<unsigned char>(rows, cols, arma::fill::zeros),
                 arma::Mat<unsigned char>(rows, cols, arma::fill::zeros),
                 arma::Mat<unsigned char>(rows, cols, arma::fill::zeros),
                 arma::Mat<unsigned char>(rows, cols, arma::fill::zeros),
                 arma::Mat<unsigned char>(rows, cols, arma::fill::zeros)};

  // Missing stretches are drawn up front, one table per marking, so that the
  // same options and seed always give the same maps.
  const double rate = options.missingLines;
  // Tables are drawn in a fixed order: lines along x, lines along y, arcs, then the circle.
  arma::field<arma::Col<unsigned char>> missingAlongX(field::kAlongX.size());
  for (arma::uword i = 0; i < missingAlongX.n_elem; ++i) missingAlongX(i) = missingStretches(field::kLength, rate, gen);
  arma::field<arma::Col<unsigned char>> missingAlongY(field::kAlongY.size());
  for (arma::uword i = 0; i < missingAlongY.n_elem; ++i) missingAlongY(i) = missingStretches(field::kWidth, rate, gen);
  const double circumference = 2.0 * arma::datum::pi * field::kRadius;
  arma::field<arma::Col<unsigned char>> missingArcs(field::kArcs.size());
  for (arma::uword i = 0; i < missingArcs.n_elem; ++i) missingArcs(i) = missingStretches(circumference, rate, gen);
  const arma::Col<unsigned char> missingCircle = missingStretches(circumference, rate, gen);

  const arma::mat33 Hinv = arma::inv(H);
  const double halfWidth = options.lineWidth / 2.0;
  const double r = options.runOff;
  // The stands begin kStandsSetback beyond the run-off behind the far touchline (y = kWidth) and
  // reach greenStands metres deeper.
  const double standsFrom = field::kWidth + r + kStandsSetback;
  const double standsTo = standsFrom + options.greenStands;
  const Boards boards = boardsAt(r);
  // The plane in front of the camera shows on the field centre's side of the
  // horizon (the pixels where Hinv's last row changes sign); pixels on or
  // beyond it see the sky or the plane behind the camera, so nothing.
  const arma::vec3 centre = H * arma::vec3{field::kLength / 2, field::kWidth / 2, 1.0};
  // The field centre's own pixel maps back with a plane w of centre(2)'s sign, so pixels whose
  // Hinv third-row value has that sign lie on the same, ground, side of the horizon.
  const double groundSign = centre(2) > 0.0 ? 1.0 : -1.0;
  for (arma::uword col = 0; col < cols; ++col) {
    for (arma::uword row = 0; row < rows; ++row) {
      const double u = static_cast<double>(col);
      const double v = static_cast<double>(row);
      // Negated, so a NaN value also skips the pixel and leaves it zero on every map.
      if (!(groundSign * (Hinv(2, 0) * u + Hinv(2, 1) * v + Hinv(2, 2)) > 0.0)) continue;
      const PlanePoint p = planePoint(Hinv, u, v);
      const bool inField = p.x >= 0.0 && p.x <= field::kLength && p.y >= 0.0 && p.y <= field::kWidth;
      // Without a run-off this is inField, comparison for comparison.
      const bool inRunOff = p.x >= -r && p.x <= field::kLength + r && p.y >= -r && p.y <= field::kWidth + r;
      const bool inStands = options.greenStands > 0.0 && p.y >= standsFrom && p.y <= standsTo;
      maps.field(row, col) = inField ? 1 : 0;
      // Stands count as grass while lying outside the field.
      maps.grass(row, col) = inRunOff || inStands ? 1 : 0;
      if (options.boards) {
        for (const field::Segment& s : boards.alongX) {
          // Boards count as line pixels and clear the grass under them; the field markings below
          // set lines but leave grass as it is.
          if (p.x >= s.from && p.x <= s.to && imageDistance(p, p.y - s.at, 0.0, 1.0) <= halfWidth) {
            maps.horLines(row, col) = 1;
            maps.grass(row, col) = 0;
          }
        }
        for (const field::Segment& s : boards.alongY) {
          if (p.y >= s.from && p.y <= s.to && imageDistance(p, p.x - s.at, 1.0, 0.0) <= halfWidth) {
            maps.verLines(row, col) = 1;
            maps.grass(row, col) = 0;
          }
        }
      }
      // A pixel joins a marking when it lies within the segment's span, is within half the line
      // width in pixels of it, and falls in no missing stretch, indexed by the plane coordinate
      // along the line (p.x here, p.y for lines along y).
      for (arma::uword i = 0; i < field::kAlongX.size(); ++i) {
        const field::Segment& s = field::kAlongX[i];
        if (p.x >= s.from && p.x <= s.to && imageDistance(p, p.y - s.at, 0.0, 1.0) <= halfWidth &&
            !isMissing(missingAlongX(i), p.x)) {
          maps.horLines(row, col) = 1;
        }
      }
      for (arma::uword i = 0; i < field::kAlongY.size(); ++i) {
        const field::Segment& s = field::kAlongY[i];
        if (p.y >= s.from && p.y <= s.to && imageDistance(p, p.x - s.at, 1.0, 0.0) <= halfWidth &&
            !isMissing(missingAlongY(i), p.y)) {
          maps.verLines(row, col) = 1;
        }
      }
      for (arma::uword i = 0; i < field::kArcs.size(); ++i) {
        if (onArc(p, field::kArcs[i], missingArcs(i), halfWidth)) maps.ellipse(row, col) = 1;
      }
      if (onArc(p, field::kCircle, missingCircle, halfWidth)) maps.circle(row, col) = 1;
    }
  }

  // Occlusion runs before noise, so noise can set pixels inside blobs again; the field map gets
  // neither.
  if (options.blobs > 0) occlude(maps, H, options.blobs, gen);
  if (options.noiseRate > 0.0) {
    addNoise(maps.grass, options.noiseRate, gen);
    addNoise(maps.horLines, options.noiseRate, gen);
    addNoise(maps.verLines, options.noiseRate, gen);
    addNoise(maps.ellipse, options.noiseRate, gen);
    addNoise(maps.circle, options.noiseRate, gen);
  }
  return maps;
}

arma::Mat<unsigned char> labelImage(const SceneMaps& maps) {
  arma::Mat<unsigned char> labels(maps.grass.n_rows, maps.grass.n_cols, arma::fill::zeros);
  for (arma::uword col = 0; col < labels.n_cols; ++col) {
    for (arma::uword row = 0; row < labels.n_rows; ++row) {
      // Later assignments win: arc over circle over markings over grass over other. This differs
      // from the PNG colour order, where lines win.
      unsigned char c = label::kOther;
      if (maps.grass(row, col)) c = label::kGrass;
      if (maps.horLines(row, col) || maps.verLines(row, col)) c = label::kMarking;
      if (maps.circle(row, col)) c = label::kCircle;
      if (maps.ellipse(row, col)) c = label::kArc;
      labels(row, col) = c;
    }
  }
  return labels;
}

}  // namespace fieldpot
