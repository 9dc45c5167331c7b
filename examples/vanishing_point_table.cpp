// Prints the table of docs/vanishing-points.md, "Synthetic views": for each
// view of scene/VanishingPointViews.h, the straight markings it shows, the
// angle of each estimated vanishing point from the true one (seen by the true
// camera) and how it was fixed, and the IoU of the field the search finds on
// the record built with the estimated points and with the true ones.
// Usage: vanishing_point_table [seconds per search, default 60]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "eval/Evaluate.h"
#include "images/FrameRecord.h"
#include "images/VanishingPoints.h"
#include "scene/VanishingPointViews.h"
#include "search/Weights.h"

using namespace fieldpot;

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// "IoU_part / IoU_whole" of the search on `source`'s record, "-" and why not when
// the record cannot be built; '*' marks a search cut short by the budget.
std::string iou(const FrameSource& source, double seconds) {
  try {
    const Record record = frameRecord(source);
    SearchOptions options;
    options.maxSeconds = seconds;
    const RecordEvaluation e = evaluateRecord(record, fieldWeights(), options);
    char text[64];
    std::snprintf(text, sizeof text, "%.3f / %.3f%s", e.metrics.iouPart, e.metrics.iouWhole,
                  e.result.exact ? "" : "*");
    return text;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return "no record";
  }
}

std::string point(const arma::vec3& found, const arma::vec3& truth, const Camera& camera, const PointEstimate& p) {
  char text[128];
  std::snprintf(text, sizeof text, "%.3f (±%.3f; %s)",
                viewAngle(found, truth, camera.focal, camera.width, camera.height) / kDegree, p.uncertainty / kDegree,
                fixText(p.fix));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  if (!(seconds > 0.0)) {
    std::fprintf(stderr, "vanishing_point_table: the seconds per search must be above 0, got %s\n", argv[1]);
    return 2;
  }
  std::printf("| view | clutter | markings along / across | first: error (±uncertainty; fixed by), deg | "
              "second: error (±uncertainty; fixed by), deg | IoU_part / IoU_whole, estimated points | IoU_part / IoU_whole, "
              "true points |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const VanishingPointView& view : vanishingPointViews()) {
    const arma::mat33 H = cameraHomography(view.camera);
    const arma::Mat<unsigned char> labels = viewLabels(view);
    const std::array<int, 2> shown = markingsInView(H, view.camera.width, view.camera.height);
    std::string first;
    std::string second;
    try {
      const VanishingPointFit fit = fitVanishingPointsOfLabels(labels);
      first = point(fit.points.first, H.col(0), view.camera, fit.first);
      second = point(fit.points.second, H.col(1), view.camera, fit.second);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: %s\n", view.name.c_str(), error.what());
      first = second = "refused";
    }
    FrameSource source;
    source.labels = labels;
    source.homography = H;
    const std::string withTruth = iou(source, seconds);
    source.estimateVps = true;
    const std::string withEstimate = first == "refused" ? "-" : iou(source, seconds);
    std::printf("| %s | %s | %d / %d | %s | %s | %s | %s |\n", view.name.c_str(), view.clutter ? "on" : "off", shown[0],
                shown[1], first.c_str(), second.c_str(), withEstimate.c_str(), withTruth.c_str());
    std::fflush(stdout);
  }
  return 0;
}
