/*
 * Provides the benchmarks' shared inputs. benchScene caches one scene per ray count, benchSet cuts
 * windows around that scene's truth out of its initial tblr vector, and properLayouts counts the
 * layouts such a window holds.
 */
#include "bench/BenchScenes.h"

#include <algorithm>
#include <map>

namespace fieldpot {

Scene& benchScene(long long rays) {
  // Map nodes never move on insertion, so references returned earlier stay valid as scenes for
  // other ray counts are added.
  static std::map<long long, Scene> scenes;
  auto found = scenes.find(rays);
  if (found == scenes.end()) {
    SceneOptions options;
    options.rayCount = rays;
    found = scenes.emplace(rays, makeScene(Camera{}, options)).first;
  }
  return found->second;
}

arma::Col<long long> benchSet(Scene& scene, long long width) {
  const arma::Col<long long>& space = scene.feat.GetInitialTblr();
  arma::Col<long long> set(8);
  for (arma::uword i = 0; i < 8; i += 2) {
    const long long first = space(i);
    const long long last = space(i + 1);
    if (width == 0 || width >= last - first + 1) {
      set(i) = first;
      set(i + 1) = last;
      continue;
    }
    // Centres the window on the truth, clamped so it stays inside the interval: truth 50 and width
    // 8 in [10, 100] give 46..53.
    const long long lo = std::clamp(scene.truth(i) - width / 2, first, last - width + 1);
    set(i) = lo;
    set(i + 1) = lo + width - 1;
  }
  return set;
}

Weights allWeights() {
  Weights weights = fieldWeights();
  weights.useLoss = true;
  return weights;
}

double properLayouts(const arma::Col<long long>& tblr) {
  // Pairs first < second with first in [a0, a1] and second in [b0, b1].
  const auto pairs = [](long long a0, long long a1, long long b0, long long b1) {
    double count = 0;
    for (long long a = a0; a <= a1; ++a) {
      count += static_cast<double>(std::max(0LL, b1 - std::max(b0, a + 1) + 1));
    }
    return count;
  };
  return pairs(tblr(0), tblr(1), tblr(2), tblr(3)) * pairs(tblr(4), tblr(5), tblr(6), tblr(7));
}

}  // namespace fieldpot
