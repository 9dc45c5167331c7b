#pragma once

// Grass potentials of a 2 x 2 grid of ray cells, one grass and one non-grass
// pixel in each. Position p bounds at accumulator row or column p - 1, so the
// layouts here cover only cell (1, 1): 1 pixel of the 4 in each table.
#include <cstdio>

#include "fieldpot/Potentials.h"

inline void printGrass2x2() {
  ImageFeat feat;
  feat.GetGrassAccum() = {{1, 2}, {2, 4}};  // prefix sums of ones
  feat.GetNonGrassAccum() = feat.GetGrassAccum();
  arma::Col<double> weights{1, 1, -1, -1};
  Potentials pot;

  // One layout: inner and outer rectangles are cell (1, 1).
  arma::Col<long long> layout{1, 1, 2, 2, 1, 1, 2, 2};
  pot.SetGrass(feat, layout, weights);
  std::printf("grass layout %.3f %.3f %.3f %.3f\n", pot.grassPot(0), pot.grassPot(1), pot.grassPot(2),
              pot.grassPot(3));

  // Left ray 1 or 2: the outer rectangle is cell (1, 1), the inner one empty.
  arma::Col<long long> set{1, 1, 2, 2, 1, 2, 2, 2};
  pot.SetGrass(feat, set, weights);
  std::printf("grass set %.3f %.3f %.3f %.3f\n", pot.grassPot(0), pot.grassPot(1), pot.grassPot(2),
              pot.grassPot(3));
}
