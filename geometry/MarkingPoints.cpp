/*
 * Samples the field model's markings into points on the plane. Each segment along x, each along y,
 * the centre circle and each arc becomes a named element, and every point records its label and
 * its element's index. Coordinates go into a flat vector and become the 2 x n matrix once, at the
 * end. Each element's name must be pushed before its points are added, because add takes the
 * latest name's index as the element.
 */
#include "geometry/MarkingPoints.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "geometry/FieldModel.h"
#include "geometry/Labels.h"

namespace fieldpot {

namespace {

// %g gives the short form used in element names and in the error message, such as 52.5 or 0.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// The points' coordinates, x then y, made the 2 x n matrix at the end: a
// column inserted at a time would copy the whole matrix each time.
struct Gathered {
  MarkingPoints marks;
  std::vector<double> xy;
};

void add(Gathered& g, double x, double y, unsigned char label) {
  MarkingPoints& marks = g.marks;
  g.xy.push_back(x);
  g.xy.push_back(y);
  marks.label.push_back(label);
  // The element is the last name pushed, so a name must come before its points.
  marks.element.push_back(static_cast<int>(marks.names.size()) - 1);
}

void addArc(Gathered& marks, const field::Arc& arc, unsigned char label, double step) {
  // The arc's angles: all round, or the part with minX <= x <= maxX.
  double from = -arma::datum::pi;
  double to = arma::datum::pi;
  if (std::isfinite(arc.minX)) {
    // The acos of the x offset over the radius is the half-angle of the points with cos(angle) >=
    // (minX - cx) / radius.
    const double half = std::acos((arc.minX - arc.cx) / arc.radius);
    from = -half;
    to = half;
  } else if (std::isfinite(arc.maxX)) {
    const double half = std::acos((arc.cx - arc.maxX) / arc.radius);
    from = arma::datum::pi - half;
    to = arma::datum::pi + half;
  }
  const bool closed = !std::isfinite(arc.minX) && !std::isfinite(arc.maxX);
  const int pieces = std::max(1, static_cast<int>(std::ceil((to - from) * arc.radius / step)));
  // A closed circle drops its last point, whose angle pi repeats -pi: three pieces give three
  // points, while an open arc gives four.
  const int last = closed ? pieces - 1 : pieces;
  for (int i = 0; i <= last; ++i) {
    const double angle = from + (to - from) * i / pieces;
    add(marks, arc.cx + arc.radius * std::cos(angle), arc.cy + arc.radius * std::sin(angle), label);
  }
}

}  // namespace

MarkingPoints markingPoints(double step) {
  // Written negated so that NaN is refused too.
  if (!(step >= 0.01 && step <= 10.0)) {
    throw std::invalid_argument("markingPoints: step must be a number of metres in 0.01..10, got " + number(step));
  }
  Gathered gathered;
  MarkingPoints& marks = gathered.marks;
  for (const field::Segment& s : field::kAlongX) {
    marks.names.push_back("y=" + number(s.at) + " x=" + number(s.from) + ".." + number(s.to));
    // The spacing never exceeds step: a 10 m segment at step 3 takes ceil(3.33) = 4 pieces, 5
    // points 2.5 m apart.
    const int pieces = std::max(1, static_cast<int>(std::ceil((s.to - s.from) / step)));
    for (int i = 0; i <= pieces; ++i) add(gathered, s.from + (s.to - s.from) * i / pieces, s.at, label::kMarking);
  }
  for (const field::Segment& s : field::kAlongY) {
    marks.names.push_back("x=" + number(s.at) + " y=" + number(s.from) + ".." + number(s.to));
    const int pieces = std::max(1, static_cast<int>(std::ceil((s.to - s.from) / step)));
    for (int i = 0; i <= pieces; ++i) add(gathered, s.at, s.from + (s.to - s.from) * i / pieces, label::kMarking);
  }
  marks.names.push_back("circle");
  addArc(gathered, field::kCircle, label::kCircle, step);
  for (std::size_t a = 0; a < field::kArcs.size(); ++a) {
    marks.names.push_back("arc " + std::to_string(a + 1));
    addArc(gathered, field::kArcs[a], label::kArc, step);
  }
  // Armadillo is column-major, so each x, y pair becomes one column, and the matrix copies the
  // buffer.
  marks.points = arma::mat(gathered.xy.data(), 2, gathered.xy.size() / 2);
  return marks;
}

}  // namespace fieldpot
