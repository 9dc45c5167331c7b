#include "scene/VanishingPointViews.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>

#include "geometry/FieldModel.h"
#include "geometry/Homography.h"
#include "scene/Presets.h"

namespace fieldpot {

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr double kWholeFocal = 1050.0;  // the default camera's
constexpr double kCentreRow = 359.5;    // of a 720-row frame
constexpr double kTopEdge = -0.5;       // of the frame, in pixel coordinates

// Tilt that puts the horizon (without roll) on `row` for `focal`.
double tiltForHorizon(double row, double focal) { return std::atan((kCentreRow - row) / focal); }

// Pan that puts the touchlines' point `distance` px beside the image centre
// (along the horizon): the field's x axis seen at pan p and tilt t meets the
// horizon focal / (tan p cos t) from the centre.
double panForFirstPoint(double distance, double tilt, double focal) {
  return std::atan(focal / (distance * std::cos(tilt)));
}

// A whole view of the field, aimed at its centre from 85 m away along the
// ground, at the given pan, tilt and roll.
Camera wholeView(double pan, double tilt, double roll = 0.0) {
  constexpr double kDistance = 85.0;
  const arma::vec2 centre{field::kLength / 2.0, field::kWidth / 2.0};
  Camera camera;
  camera.position = arma::vec3{centre(0) - kDistance * std::sin(pan), centre(1) - kDistance * std::cos(pan),
                               kDistance * std::tan(tilt)};
  camera.pan = pan;
  camera.tilt = tilt;
  camera.focal = kWholeFocal;
  camera.roll = roll;
  return camera;
}

struct Zoom {
  const char* part;
  arma::vec2 target;
  double zoom;  // times the whole views' focal length
};

}  // namespace

std::vector<VanishingPointView> vanishingPointViews() {
  // Whole views not about the horizon keep it 200 px above the frame, and
  // those not about the touchlines' point turn by 12 degrees (about 5,600 px).
  const double tilt = tiltForHorizon(kTopEdge - 200.0, kWholeFocal);
  const double pan = 12.0 * kDegree;
  std::vector<std::pair<std::string, Camera>> cameras;
  for (double above : {0.0, 50.0, 100.0}) {
    cameras.emplace_back("horizon " + std::to_string(static_cast<int>(above)) + " px above the frame",
                         wholeView(pan, tiltForHorizon(kTopEdge - above, kWholeFocal)));
  }
  cameras.emplace_back("horizon 100 px below the frame's top", wholeView(pan, tiltForHorizon(100.0, kWholeFocal)));
  for (double distance : {3000.0, 10000.0, 50000.0}) {
    cameras.emplace_back("touchlines' point " + std::to_string(static_cast<int>(distance)) + " px away",
                         wholeView(panForFirstPoint(distance, tilt, kWholeFocal), tilt));
  }
  cameras.emplace_back("touchlines' point at infinity", wholeView(0.0, tilt));
  for (double roll : {-5.0, 0.0, 5.0}) {
    cameras.emplace_back("roll " + std::string(roll > 0 ? "+" : "") + std::to_string(static_cast<int>(roll)) + " deg",
                         wholeView(pan, tilt, roll * kDegree));
  }
  cameras.emplace_back("roll +5 deg, horizon 50 px above the frame",
                       wholeView(pan, tiltForHorizon(kTopEdge - 50.0, kWholeFocal), 5.0 * kDegree));
  cameras.emplace_back("roll -5 deg, touchlines' point at infinity", wholeView(0.0, tilt, -5.0 * kDegree));

  // Zoomed views from the main broadcast position, level with the halfway
  // line behind the near touchline.
  const arma::vec3 broadcast{field::kLength / 2.0, -35.0, 22.0};
  const Zoom zooms[] = {
      {"left box", {11.0, 34.0}, 2.5},
      {"left half", {30.0, 34.0}, 2.0},
      {"centre circle", {52.5, 34.0}, 2.5},
      {"right half", {75.0, 34.0}, 2.0},
      {"right box", {94.0, 34.0}, 2.5},
      {"near touchline at the halfway line", {52.5, 2.0}, 2.0},
      {"near touchline by the left box", {20.0, 8.0}, 2.0},
      // Two markings of one family and one of the other: the second point
      // rests on a single marking and the camera, or the first does.
      {"left half by the near touchline", {30.0, 8.0}, 2.5},
      {"left half by the far touchline", {30.0, 60.0}, 3.0},
      {"left of the centre circle", {35.0, 32.0}, 3.0},
      {"near touchline left of the halfway line", {45.0, 4.0}, 1.5},
      {"right of the centre circle, near side", {65.0, 16.0}, 2.0},
      {"right half by the near touchline", {75.0, 8.0}, 2.5},
  };
  for (const Zoom& z : zooms) {
    cameras.emplace_back(std::string("zoomed on the ") + z.part, aimedCamera(broadcast, z.target, z.zoom * kWholeFocal));
  }

  std::vector<VanishingPointView> views;
  const RenderOptions stadium = hardPreset().scene.render;
  for (bool clutter : {false, true}) {
    for (const auto& [name, camera] : cameras) {
      VanishingPointView view;
      view.name = name;
      view.camera = camera;
      view.clutter = clutter;
      if (clutter) view.render = stadium;
      view.seed = static_cast<unsigned>(views.size() + 1);
      views.push_back(view);
    }
  }
  return views;
}

arma::Mat<unsigned char> viewLabels(const VanishingPointView& view) {
  std::mt19937 gen(view.seed);
  return labelImage(
      renderMaps(cameraHomography(view.camera), view.camera.width, view.camera.height, view.render, gen));
}

namespace {

// Length of the part of segment p-q inside the box [low, high] (Liang-Barsky).
double lengthInside(const arma::vec2& p, const arma::vec2& q, const arma::vec2& low, const arma::vec2& high) {
  const arma::vec2 d = q - p;
  double enter = 0.0;
  double leave = 1.0;
  for (arma::uword axis = 0; axis < 2; ++axis) {
    for (const auto& [bound, sign] : {std::pair<double, double>{low(axis), -1.0}, {high(axis), 1.0}}) {
      // Inside: sign * (p + s d - bound) <= 0.
      const double rate = sign * d(axis);
      const double start = sign * (p(axis) - bound);
      if (rate == 0.0) {
        if (start > 0.0) return 0.0;
        continue;
      }
      const double s = -start / rate;
      if (rate < 0.0) enter = std::max(enter, s);
      else leave = std::min(leave, s);
    }
  }
  return leave > enter ? (leave - enter) * arma::norm(d) : 0.0;
}

}  // namespace

std::array<int, 2> markingsInView(const arma::mat33& H, int width, int height, double minPixels) {
  const arma::vec2 low{-0.5, -0.5};
  const arma::vec2 high{width - 0.5, height - 0.5};
  std::array<int, 2> counts{0, 0};
  const auto count = [&](const auto& segments, bool alongX, int family) {
    std::map<double, double> pixels;  // by line
    for (const field::Segment& s : segments) {
      const arma::vec2 a = alongX ? arma::vec2{s.from, s.at} : arma::vec2{s.at, s.from};
      const arma::vec2 b = alongX ? arma::vec2{s.to, s.at} : arma::vec2{s.at, s.to};
      pixels[s.at] += lengthInside(applyHomography(H, a), applyHomography(H, b), low, high);
    }
    for (const auto& [at, length] : pixels) counts[family] += length >= minPixels ? 1 : 0;
  };
  count(field::kAlongX, true, 0);
  count(field::kAlongY, false, 1);
  return counts;
}

double viewAngle(const arma::vec3& a, const arma::vec3& b, double focal, int width, int height) {
  const auto ray = [&](const arma::vec3& v) {
    const arma::vec3 r{(v(0) - v(2) * (width - 1) / 2.0) / focal, (v(1) - v(2) * (height - 1) / 2.0) / focal, v(2)};
    return arma::vec3(r / arma::norm(r));
  };
  // atan2 keeps small angles exact, where acos of a cosine near 1 would not.
  const arma::vec3 ra = ray(a);
  const arma::vec3 rb = ray(b);
  return std::atan2(arma::norm(arma::cross(ra, rb)), std::abs(arma::dot(ra, rb)));
}

}  // namespace fieldpot
