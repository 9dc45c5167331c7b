// Draws the ray fans of a zoomed synthetic view past its frame: the picture
// in docs/rays.md. Usage: fans_picture [seed] [out.png]
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "draw/Draw.h"
#include "geometry/RayGeometry.h"
#include "record/Record.h"
#include "scene/SceneRequest.h"

using namespace fieldpot;

namespace {

// The canvas shows the frame shrunk by kScale, kRoom frames of room around it.
constexpr double kScale = 0.25;
// Room on each side, in frames: a frame width of 1280 leaves 1920 pixels of room before scaling.
constexpr double kRoom = 1.5;

cv::Point2d toCanvas(const cv::Point2d& p, int width, int height) {
  // Shifts by the room, then scales; for example, with width 1280, x = 0 lands at (0 + 1920) ×
  // 0.25 = 480, and x = -1920 lands at 0.
  return {(p.x + kRoom * width) * kScale, (p.y + kRoom * height) * kScale};
}

// The part of an image line on the field's side of the horizon within the
// canvas's reach, drawn.
void drawRay(cv::Mat& canvas, const RayFan& fan, double position, int width, int height, const cv::Scalar& colour,
             int thickness) {
  // This line is (a, b, c) with a·x + b·y + c = 0. Then foot = -c·(a, b) lies on it when (a, b)
  // has unit length, and `along` runs perpendicular to (a, b).
  const arma::vec3 line = rayLine(fan, position);
  const arma::vec2 normal{line(0), line(1)};
  const arma::vec2 along{-line(1), line(0)};
  const arma::vec2 foot = -line(2) * normal;
  // The line is sampled over t from -reach to +reach in 400 steps, well past the canvas in both
  // directions.
  const double reach = 4.0 * (width + height);
  int steps = 400;
  cv::Point2d previous;
  bool open = false;
  for (int k = 0; k <= steps; ++k) {
    const double t = -reach + 2.0 * reach * k / steps;
    const arma::vec2 p = foot + t * along;
    // A positive horizonSide is taken as the field's side of the horizon.
    const bool ground = horizonSide(fan, p(0), p(1)) > 0;
    const cv::Point2d here = toCanvas({p(0), p(1)}, width, height);
    // A segment is drawn only when both of its ends lie on the ground side, so the line breaks
    // where it crosses the horizon.
    if (ground && open) cv::line(canvas, previous, here, colour, thickness, cv::LINE_AA);
    previous = here;
    open = ground;
  }
}

}  // namespace

int main(int argc, char** argv) {
  SceneRequest request;
  request.preset = "zoomed";
  // The default seed is 6; atoi gives 0 for text that is not a number.
  request.seed = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 6u;
  const std::string out = argc > 2 ? argv[2] : "fans-zoomed.png";
  const Record record = sceneRecord(request, SceneWording::kOptions);
  const ImageGeometry& geometry = *record.geometry;
  const int width = geometry.width;
  const int height = geometry.height;
  // With kRoom 1.5 and kScale 0.25, (1 + 3) × width × 0.25 = width, so the canvas is the size of
  // the frame.
  const int canvasWidth = static_cast<int>((1.0 + 2.0 * kRoom) * width * kScale);
  const int canvasHeight = static_cast<int>((1.0 + 2.0 * kRoom) * height * kScale);
  cv::Mat canvas(canvasHeight, canvasWidth, CV_8UC3, cv::Scalar(30, 30, 30));
  // The frame's labels, shrunk into the middle.
  for (int y = 0; y < height; y += 4) {
    for (int x = 0; x < width; x += 4) {
      // Every fourth pixel in each direction is sampled, which at scale 0.25 gives about one
      // canvas pixel each; the colour is written in OpenCV's blue-green-red order.
      const Colour c = kLabelColours[(*record.labels)(static_cast<arma::uword>(y), static_cast<arma::uword>(x))];
      const cv::Point2d at = toCanvas({static_cast<double>(x), static_cast<double>(y)}, width, height);
      canvas.at<cv::Vec3b>(static_cast<int>(at.y), static_cast<int>(at.x)) = cv::Vec3b(c.blue, c.green, c.red);
    }
  }
  const RayGeometry& rays = geometry.rays;
  // Only odd ray positions 1, 3, 5, … are drawn, every second ray of each fan.
  for (long long p = 1; p <= rays.first.count; p += 2) drawRay(canvas, rays.first, static_cast<double>(p), width, height, cv::Scalar(40, 140, 250), 1);
  for (long long p = 1; p <= rays.second.count; p += 2) drawRay(canvas, rays.second, static_cast<double>(p), width, height, cv::Scalar(230, 200, 60), 1);
  const arma::Col<long long>& truth = *record.truth;
  // Truth elements 0 and 2 are positions on the first fan, and 4 and 6 are positions on the
  // second.
  for (int i = 0; i < 2; ++i) {
    drawRay(canvas, rays.first, static_cast<double>(truth(2 * i)), width, height, cv::Scalar(255, 0, 255), 3);
    drawRay(canvas, rays.second, static_cast<double>(truth(4 + 2 * i)), width, height, cv::Scalar(255, 0, 255), 3);
  }
  // The frame's border runs along the outer pixel edges, -0.5 to width - 0.5.
  cv::rectangle(canvas, toCanvas({-0.5, -0.5}, width, height), toCanvas({width - 0.5, height - 0.5}, width, height),
                cv::Scalar(255, 255, 255), 2);
  cv::imwrite(out, canvas);
  // The count printed is the first fan's.
  std::printf("wrote %s: %lld rays a fan (every second drawn), true layout in magenta\n", out.c_str(), rays.first.count);
  return 0;
}
