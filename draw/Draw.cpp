#include "draw/Draw.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "geometry/FieldModel.h"
#include "geometry/Layout.h"
#include "geometry/Polygon.h"

namespace fieldpot {

namespace {

// OpenCV takes line ends in fixed point with this many fraction bits, so
// that ends between pixel centres stay where they are.
constexpr int kShift = 4;
constexpr double kFixedPoint = 1 << kShift;

// Chords per full turn when the circle and the arcs are drawn.
constexpr int kArcSteps = 360;

// Points this close to the horizon, relative to the field centre's depth,
// count as behind the camera: their images would lie near infinity.
constexpr double kMinDepth = 1e-6;

// The legend: Hershey sans serif text, light on a dark box.
constexpr int kLegendFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kLegendFontScale = 0.45;
constexpr int kLegendPadding = 6;
constexpr int kLegendRowGap = 5;
constexpr int kSwatchLength = 22;
constexpr int kSwatchWidth = 3;
constexpr int kSwatchGap = 6;
constexpr Colour kLegendBackground{20, 20, 24};
constexpr Colour kLegendBorder{150, 150, 150};
constexpr Colour kLegendText{235, 235, 235};

// The canvas's pixels, shared, as OpenCV sees an image: channel 0 is red.
cv::Mat view(Canvas& canvas) { return cv::Mat(canvas.height, canvas.width, CV_8UC3, canvas.rgb.data()); }

cv::Scalar scalar(Colour c) { return cv::Scalar(c.red, c.green, c.blue); }

void checkWidth(int width, const std::string& who) {
  if (width < 1 || width > kMaxLineWidth) {
    throw std::invalid_argument(who + ": line width " + std::to_string(width) + " px, expected 1.." +
                                std::to_string(kMaxLineWidth));
  }
}

// The part of segment a-b inside [xMin, xMax] x [yMin, yMax] (Liang-Barsky);
// false when none is.
bool clipSegment(arma::vec2& a, arma::vec2& b, double xMin, double xMax, double yMin, double yMax) {
  double enter = 0.0;
  double leave = 1.0;
  const arma::vec2 d = b - a;
  const double low[2] = {xMin, yMin};
  const double high[2] = {xMax, yMax};
  for (arma::uword axis = 0; axis < 2; ++axis) {
    if (d(axis) == 0.0) {
      if (a(axis) < low[axis] || a(axis) > high[axis]) return false;
      continue;
    }
    double s0 = (low[axis] - a(axis)) / d(axis);
    double s1 = (high[axis] - a(axis)) / d(axis);
    if (s0 > s1) std::swap(s0, s1);
    enter = std::max(enter, s0);
    leave = std::min(leave, s1);
  }
  if (enter > leave) return false;
  const arma::vec2 start = a;
  a = start + enter * d;
  b = start + leave * d;
  return true;
}

int fixed(double v) { return static_cast<int>(std::lround(v * kFixedPoint)); }

cv::Point fixedPoint(const arma::vec2& p) { return cv::Point(fixed(p(0)), fixed(p(1))); }

// An image segment, cut to the canvas and a margin wider than the line (so
// that its ends outside leave no trace), then drawn with round ends, so that
// segments meeting at a corner join without a notch.
//
// OpenCV's filled shapes cover the pixels on their boundary too, which makes
// them about a pixel wider than their outline (and cv::line's thick lines
// wider still, for odd thicknesses): a band `width` pixels across is drawn
// as a shape one pixel narrower.
void drawSegment(cv::Mat& image, arma::vec2 a, arma::vec2 b, Colour colour, int width) {
  if (!a.is_finite() || !b.is_finite()) return;
  const double margin = width + 2.0;
  if (!clipSegment(a, b, -margin, image.cols - 1 + margin, -margin, image.rows - 1 + margin)) return;
  if (width == 1) {
    cv::line(image, fixedPoint(a), fixedPoint(b), scalar(colour), 1, cv::LINE_AA, kShift);
    return;
  }
  const double half = (width - 1) / 2.0;
  const double length = arma::norm(b - a);
  if (length > 0.0) {
    const arma::vec2 side = half / length * arma::vec2{a(1) - b(1), b(0) - a(0)};
    const cv::Point band[] = {fixedPoint(a + side), fixedPoint(b + side), fixedPoint(b - side), fixedPoint(a - side)};
    cv::fillConvexPoly(image, band, 4, scalar(colour), cv::LINE_AA, kShift);
  }
  cv::circle(image, fixedPoint(a), fixed(half), scalar(colour), cv::FILLED, cv::LINE_AA, kShift);
  cv::circle(image, fixedPoint(b), fixed(half), scalar(colour), cv::FILLED, cv::LINE_AA, kShift);
}

// The image line (a, b, c) across the whole canvas.
void drawImageLine(cv::Mat& image, const arma::vec3& line, Colour colour, int width) {
  const arma::vec2 normal{line(0), line(1)};
  const arma::vec2 centre{(image.cols - 1) / 2.0, (image.rows - 1) / 2.0};
  const arma::vec2 foot = centre - (arma::dot(normal, centre) + line(2)) * normal;
  const arma::vec2 along{-line(1), line(0)};
  const double reach = image.cols + image.rows;
  drawSegment(image, foot - reach * along, foot + reach * along, colour, width);
}

// Plane points carried into the image, with their depth: the homogeneous
// scale, signed so that the field's centre lies at positive depth.
class Projection {
public:
  explicit Projection(const arma::mat33& H) : H_(H) {
    if (!H.is_finite()) throw std::invalid_argument("drawFieldModel: the homography is not finite");
    const double centre = Depth({field::kLength / 2, field::kWidth / 2});
    if (!(std::abs(centre) > 0.0)) {
      throw std::invalid_argument("drawFieldModel: the homography sends the field's centre to infinity");
    }
    sign_ = centre > 0.0 ? 1.0 : -1.0;
    minDepth_ = kMinDepth * std::abs(centre);
  }

  // The part of plane segment a-b in front of the camera, drawn.
  void Segment(cv::Mat& image, arma::vec2 a, arma::vec2 b, Colour colour, int width) const {
    const double da = sign_ * Depth(a);
    const double db = sign_ * Depth(b);
    if (da < minDepth_ && db < minDepth_) return;
    if (da < minDepth_) a = a + (minDepth_ - da) / (db - da) * (b - a);
    if (db < minDepth_) b = b + (minDepth_ - db) / (da - db) * (a - b);
    drawSegment(image, Image(a), Image(b), colour, width);
  }

private:
  double Depth(const arma::vec2& p) const { return H_(2, 0) * p(0) + H_(2, 1) * p(1) + H_(2, 2); }

  arma::vec2 Image(const arma::vec2& p) const {
    const arma::vec3 q = H_ * arma::vec3{p(0), p(1), 1.0};
    return arma::vec2{q(0) / q(2), q(1) / q(2)};
  }

  arma::mat33 H_;
  double sign_ = 1.0;
  double minDepth_ = 0.0;
};

// The arc as chords, from angle `from` to `to` about its centre.
void drawArcPart(cv::Mat& image, const Projection& projection, const field::Arc& arc, double from, double to,
                 Colour colour, int width) {
  const int steps = std::max(1, static_cast<int>(std::ceil((to - from) / (2 * arma::datum::pi) * kArcSteps)));
  const auto point = [&](int i) {
    const double angle = from + (to - from) * i / steps;
    return arma::vec2{arc.cx + arc.radius * std::cos(angle), arc.cy + arc.radius * std::sin(angle)};
  };
  for (int i = 0; i < steps; ++i) projection.Segment(image, point(i), point(i + 1), colour, width);
}

// The angles of an arc's points with minX <= x <= maxX form the interval
// [lo, hi] of 0..pi and its mirror image below 0.
void drawArc(cv::Mat& image, const Projection& projection, const field::Arc& arc, Colour colour, int width) {
  const double cosMin = std::max(-1.0, (arc.minX - arc.cx) / arc.radius);
  const double cosMax = std::min(1.0, (arc.maxX - arc.cx) / arc.radius);
  if (cosMin > cosMax) return;
  const double lo = std::acos(cosMax);
  const double hi = std::acos(cosMin);
  drawArcPart(image, projection, arc, lo, hi, colour, width);
  drawArcPart(image, projection, arc, -hi, -lo, colour, width);
}

void checkLegendText(const std::vector<LegendEntry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (const char c : entries[i].text) {
      if (c < 0x20 || c > 0x7e) {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
        throw std::invalid_argument("drawLegend: entry " + std::to_string(i) + " holds byte " + code +
                                    ", expected printable ASCII");
      }
    }
  }
}

}  // namespace

void drawLabels(Canvas& canvas, const arma::Mat<unsigned char>& labels) {
  checkCanvas(canvas, "drawLabels");
  if (labels.n_cols != static_cast<arma::uword>(canvas.width) ||
      labels.n_rows != static_cast<arma::uword>(canvas.height)) {
    throw std::invalid_argument("drawLabels: labels of " + std::to_string(labels.n_cols) + " x " +
                                std::to_string(labels.n_rows) + " pixels for a canvas of " +
                                std::to_string(canvas.width) + " x " + std::to_string(canvas.height));
  }
  const arma::uword past = labels.n_elem == 0 ? 0 : labels.index_max();
  if (labels.n_elem > 0 && labels(past) > label::kLast) {
    const arma::uword y = past % labels.n_rows;
    const arma::uword x = past / labels.n_rows;
    throw std::invalid_argument("drawLabels: pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") has class " + std::to_string(labels(past)) + ", expected 0.." +
                                std::to_string(label::kLast));
  }
  unsigned char* out = canvas.rgb.data();
  for (arma::uword y = 0; y < labels.n_rows; ++y) {
    for (arma::uword x = 0; x < labels.n_cols; ++x, out += 3) {
      const Colour c = kLabelColours[labels(y, x)];
      out[0] = c.red;
      out[1] = c.green;
      out[2] = c.blue;
    }
  }
}

void drawFrame(Canvas& canvas, const arma::Cube<unsigned char>& frame) {
  checkCanvas(canvas, "drawFrame");
  if (frame.n_cols != static_cast<arma::uword>(canvas.width) ||
      frame.n_rows != static_cast<arma::uword>(canvas.height) || frame.n_slices != 3) {
    throw std::invalid_argument("drawFrame: a frame of shape (" + std::to_string(frame.n_rows) + ", " +
                                std::to_string(frame.n_cols) + ", " + std::to_string(frame.n_slices) +
                                ") for a canvas of " + std::to_string(canvas.width) + " x " +
                                std::to_string(canvas.height) + ", expected (" + std::to_string(canvas.height) +
                                ", " + std::to_string(canvas.width) + ", 3)");
  }
  unsigned char* out = canvas.rgb.data();
  for (arma::uword y = 0; y < frame.n_rows; ++y)
    for (arma::uword x = 0; x < frame.n_cols; ++x, out += 3)
      for (arma::uword c = 0; c < 3; ++c) out[c] = frame(y, x, c);
}

void drawLayout(Canvas& canvas, const RayGeometry& geometry, const arma::Col<long long>& layout, Colour colour,
                int width, bool wholeRays) {
  checkCanvas(canvas, "drawLayout");
  checkWidth(width, "drawLayout");
  layoutCorners(geometry, layout);  // refuses what is no layout
  cv::Mat image = view(canvas);
  const arma::vec3 rays[4] = {rayLine(geometry.first, static_cast<double>(layout(0))),
                              rayLine(geometry.first, static_cast<double>(layout(2))),
                              rayLine(geometry.second, static_cast<double>(layout(4))),
                              rayLine(geometry.second, static_cast<double>(layout(6)))};
  if (wholeRays) {
    for (const arma::vec3& ray : rays) drawImageLine(image, ray, colour, 1);
  }
  // The field: the canvas (grown by the pen) on the field's side of the
  // horizon, past the first rays and short of the last. Rays are half-lines
  // there, so a corner past the horizon does not turn the outline inside
  // out; its edges on the four rays are the outline.
  const double margin = width + 2.0;
  const double right = image.cols - 1 + margin;
  const double bottom = image.rows - 1 + margin;
  arma::mat field{{-margin, right, right, -margin}, {-margin, -margin, bottom, bottom}};
  field = clipToHalfPlane(field, geometry.first.horizon);
  field = clipToHalfPlane(field, geometry.second.horizon);
  field = clipToHalfPlane(field, -rays[0]);
  field = clipToHalfPlane(field, rays[1]);
  field = clipToHalfPlane(field, -rays[2]);
  field = clipToHalfPlane(field, rays[3]);
  const auto onRay = [](const arma::vec3& ray, const arma::vec2& p) {
    return std::abs(ray(0) * p(0) + ray(1) * p(1) + ray(2)) <= 1e-7 * (1.0 + std::abs(p(0)) + std::abs(p(1)));
  };
  for (arma::uword i = 0; i < field.n_cols; ++i) {
    const arma::vec2 a = field.col(i);
    const arma::vec2 b = field.col((i + 1) % field.n_cols);
    for (const arma::vec3& ray : rays) {
      if (onRay(ray, a) && onRay(ray, b)) {
        drawSegment(image, a, b, colour, width);
        break;
      }
    }
  }
}

void drawFieldModel(Canvas& canvas, const arma::mat33& H, Colour colour, int width) {
  checkCanvas(canvas, "drawFieldModel");
  checkWidth(width, "drawFieldModel");
  const Projection projection(H);
  cv::Mat image = view(canvas);
  for (const field::Segment& s : field::kAlongX) {
    projection.Segment(image, {s.from, s.at}, {s.to, s.at}, colour, width);
  }
  for (const field::Segment& s : field::kAlongY) {
    projection.Segment(image, {s.at, s.from}, {s.at, s.to}, colour, width);
  }
  drawArc(image, projection, field::kCircle, colour, width);
  for (const field::Arc& arc : field::kArcs) drawArc(image, projection, arc, colour, width);
}

Box drawLegend(Canvas& canvas, const std::vector<LegendEntry>& entries, Corner corner) {
  checkCanvas(canvas, "drawLegend");
  checkLegendText(entries);
  const bool left = corner == Corner::kTopLeft || corner == Corner::kBottomLeft;
  const bool top = corner == Corner::kTopLeft || corner == Corner::kTopRight;
  int textWidth = 0;
  int ascent = 0;
  int descent = 0;
  for (const LegendEntry& entry : entries) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(entry.text, kLegendFont, kLegendFontScale, 1, &baseline);
    textWidth = std::max(textWidth, size.width);
    ascent = std::max(ascent, size.height);
    descent = std::max(descent, baseline);
  }
  const int rows = static_cast<int>(entries.size());
  const int rowHeight = ascent + descent + kLegendRowGap;
  Box box;
  if (rows > 0) {
    box.width = 2 * kLegendPadding + kSwatchLength + kSwatchGap + textWidth;
    box.height = 2 * kLegendPadding + rows * rowHeight - kLegendRowGap;
  }
  box.x = left ? kLegendMargin : canvas.width - kLegendMargin - box.width;
  box.y = top ? kLegendMargin : canvas.height - kLegendMargin - box.height;
  if (rows == 0) return box;

  cv::Mat image = view(canvas);
  const cv::Rect outline(box.x, box.y, box.width, box.height);
  cv::rectangle(image, outline, scalar(kLegendBackground), cv::FILLED);
  cv::rectangle(image, outline, scalar(kLegendBorder), 1);
  for (int i = 0; i < rows; ++i) {
    const int rowTop = box.y + kLegendPadding + i * rowHeight;
    const int middle = rowTop + (ascent + descent) / 2;
    const int swatchLeft = box.x + kLegendPadding;
    cv::line(image, cv::Point(swatchLeft + 1, middle), cv::Point(swatchLeft + kSwatchLength - 2, middle),
             scalar(entries[static_cast<std::size_t>(i)].colour), kSwatchWidth, cv::LINE_8);
    cv::putText(image, entries[static_cast<std::size_t>(i)].text,
                cv::Point(swatchLeft + kSwatchLength + kSwatchGap, rowTop + ascent), kLegendFont, kLegendFontScale,
                scalar(kLegendText), 1, cv::LINE_AA);
  }
  return box;
}

}  // namespace fieldpot
