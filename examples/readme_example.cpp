#include <cstdio>

#include "fieldpot/Potentials.h"
#include "scene/Scene.h"
#include "search/BestFirstSearch.h"

int main() {
  // A synthetic view of the field whose answer is known; a record of your own
  // comes from a record file (featio/RecordFile.h: loadRecord).
  const fieldpot::Scene scene = fieldpot::makeScene(fieldpot::Camera{});
  ImageFeat feat = scene.feat;  // prefix-sum tables, derived-ray cubes, the search space

  arma::Col<long long> set = feat.GetInitialTblr();  // top, bottom, left, right: first, last
  arma::Col<double> weights{1, 1, -1, -1};          // > 0: upper bound, else lower bound
  Potentials pot;
  pot.SetGrass(feat, set, weights);
  std::printf("grass inside: at most %.3f of all grass\n", pot.grassPot(0));

  const fieldpot::SearchResult best = fieldpot::BestFirstSearch(feat, fieldpot::fieldWeights()).Run();
  std::printf("best layout: top %lld, bottom %lld, left %lld, right %lld\n", best.layout(0), best.layout(2),
              best.layout(4), best.layout(6));
}
