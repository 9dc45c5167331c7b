// A hand-made 10 x 12 grid of ray cells: a field of grass in cell rows 3..7
// and columns 3..9, everything else non-grass. Prints the grass potentials of
// a few sets of layouts, upper and lower bounds.
#include <cstdio>

#include "fieldpot/Potentials.h"

namespace {

arma::Mat<long long> prefixSums(const arma::Mat<long long>& cells) {
  return arma::cumsum(arma::cumsum(cells, 0), 1);
}

}  // namespace

int main() {
  arma::Mat<long long> grass(10, 12, arma::fill::zeros);
  grass.submat(3, 3, 7, 9).fill(4);  // 4 grass pixels per cell
  arma::Mat<long long> nonGrass(10, 12, arma::fill::value(4));
  nonGrass.row(0).zeros();
  nonGrass.col(0).zeros();
  nonGrass -= grass;

  ImageFeat feat;
  feat.GetGrassAccum() = prefixSums(grass);
  feat.GetNonGrassAccum() = prefixSums(nonGrass);

  struct Set {
    const char* name;
    arma::Col<long long> tblr;
  };
  Set sets[] = {
      {"true layout       ", {3, 3, 8, 8, 3, 3, 10, 10}},
      {"too small layout  ", {4, 4, 7, 7, 4, 4, 9, 9}},
      {"set around truth  ", {2, 4, 7, 9, 2, 4, 9, 11}},
      {"whole search space", {1, 9, 1, 9, 1, 11, 1, 11}},
  };
  arma::Col<double> upper{1, 1, 1, 1};
  arma::Col<double> lower{-1, -1, -1, -1};

  std::printf("grass potentials: grass in, non-grass out, grass out, non-grass in\n");
  Potentials pot;
  for (Set& set : sets) {
    pot.SetGrass(feat, set.tblr, upper);
    std::printf("%s upper %.3f %.3f %.3f %.3f\n", set.name, pot.grassPot(0), pot.grassPot(1),
                pot.grassPot(2), pot.grassPot(3));
    pot.SetGrass(feat, set.tblr, lower);
    std::printf("%s lower %.3f %.3f %.3f %.3f\n", set.name, pot.grassPot(0), pot.grassPot(1),
                pot.grassPot(2), pot.grassPot(3));
  }
  return 0;
}
