// Makes a synthetic scene (the default camera, or a random one when a seed is
// given as the first argument), writes scene.png: its label image with the
// true layout in red and a layout a few rays off in yellow, and prints what a
// search would report for each: grass potentials, the homography from the
// field's plane to the image, and the overlap with the true field.
#include <cstdio>
#include <exception>
#include <string>

#include "draw/Draw.h"
#include "draw/Png.h"
#include "fieldpot/Potentials.h"
#include "geometry/Layout.h"
#include "scene/Scene.h"

using namespace fieldpot;

namespace {

void report(const char* name, Scene& scene, arma::Col<long long> layout) {
  arma::Col<double> weights{1, 1, -1, -1};
  Potentials pot;
  pot.SetGrass(scene.feat, layout, weights);
  const arma::mat33 H = layoutHomography(scene.rays, layout);
  const double overlap = layoutOverlap(scene.rays, layout, scene.truth, scene.camera.width,
                                       scene.camera.height);
  std::printf("%s: t %lld b %lld l %lld r %lld\n", name, layout(0), layout(2), layout(4), layout(6));
  std::printf("  grass in %.4f, non-grass out %.4f, grass out %.4f, non-grass in %.4f\n",
              pot.grassPot(0), pot.grassPot(1), pot.grassPot(2), pot.grassPot(3));
  std::printf("  overlap with the truth %.4f\n  homography", overlap);
  for (arma::uword r = 0; r < 3; ++r) std::printf(" [%.5g %.5g %.5g]", H(r, 0), H(r, 1), H(r, 2));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Camera camera = argc > 1 ? randomCamera(static_cast<unsigned>(std::stoul(argv[1]))) : Camera{};
    Scene scene = makeScene(camera);
    const arma::Col<long long>& tblr = scene.feat.GetInitialTblr();
    std::printf("search space: top %lld..%lld, bottom %lld..%lld, left %lld..%lld, right %lld..%lld\n",
                tblr(0), tblr(1), tblr(2), tblr(3), tblr(4), tblr(5), tblr(6), tblr(7));
    const arma::Col<long long> off = scene.truth + arma::Col<long long>{4, 4, -3, -3, 5, 5, 2, 2};
    report("true layout", scene, scene.truth);
    report("layout off by a few rays", scene, off);
    Canvas canvas = makeCanvas(scene.camera.width, scene.camera.height);
    drawLabels(canvas, labelImage(scene.maps));
    drawLayout(canvas, scene.rays, scene.truth, {255, 0, 0}, 3);
    drawLayout(canvas, scene.rays, off, {255, 255, 0}, 3);
    drawLegend(canvas, {{{255, 0, 0}, "true layout"}, {{255, 255, 0}, "a few rays off"}});
    writePng("scene.png", canvas);
    std::printf("wrote scene.png\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scene_example: %s\n", e.what());
    return 1;
  }
  return 0;
}
