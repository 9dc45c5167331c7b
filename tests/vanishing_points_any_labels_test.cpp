#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include "images/VanishingPoints.h"

using namespace fieldpot;

namespace {

// Label images no camera made: random bands, arcs and noise, in frames of
// odd sizes. The estimate gives two finite unit points or refuses in its
// words; it never crashes, hangs or returns what is no point.
arma::Mat<unsigned char> randomLabels(std::mt19937& gen) {
  std::uniform_int_distribution<int> side(40, 700);
  const int rows = side(gen);
  const int cols = side(gen);
  arma::Mat<unsigned char> labels(static_cast<arma::uword>(rows), static_cast<arma::uword>(cols));
  std::uniform_int_distribution<int> background(0, 1);
  labels.fill(static_cast<unsigned char>(background(gen)));
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int bands = std::uniform_int_distribution<int>(0, 8)(gen);
  for (int b = 0; b < bands; ++b) {
    // A band a x + b y = c of some width, over the whole frame or a stretch.
    const double angle = unit(gen) * arma::datum::pi;
    const double c = unit(gen) * (rows + cols) - cols / 2.0;
    const double width = 1.0 + unit(gen) * 8.0;
    const double from = unit(gen) * cols;
    const double to = from + unit(gen) * cols;
    const unsigned char cls = unit(gen) < 0.8 ? 2 : static_cast<unsigned char>(3 + (unit(gen) < 0.5));
    for (int x = 0; x < cols; ++x) {
      if (x < from || x > to) continue;
      for (int y = 0; y < rows; ++y) {
        if (std::abs(std::cos(angle) * x + std::sin(angle) * y - c) <= width / 2.0) {
          labels(static_cast<arma::uword>(y), static_cast<arma::uword>(x)) = cls;
        }
      }
    }
  }
  if (unit(gen) < 0.5) {
    // An ellipse of the circle class.
    const double cx = unit(gen) * cols, cy = unit(gen) * rows, a = 5 + unit(gen) * cols, e = 0.1 + unit(gen);
    for (int x = 0; x < cols; ++x)
      for (int y = 0; y < rows; ++y) {
        const double r = std::hypot((x - cx) / a, (y - cy) / (a * e));
        if (std::abs(r - 1.0) < 2.0 / a) labels(static_cast<arma::uword>(y), static_cast<arma::uword>(x)) = 3;
      }
  }
  const double noise = unit(gen) < 0.5 ? 0.0 : unit(gen) * 0.2;
  std::uniform_int_distribution<int> cls(0, 4);
  labels.transform([&](unsigned char v) { return unit(gen) < noise ? static_cast<unsigned char>(cls(gen)) : v; });
  return labels;
}

TEST(VanishingPointsOfAnyLabels, GiveFiniteUnitPointsOrRefuseInTheirWords) {
  std::mt19937 gen(20261213);
  int found = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const arma::Mat<unsigned char> labels = randomLabels(gen);
    try {
      const VanishingPointFit fit = fitVanishingPointsOfLabels(labels);
      ++found;
      for (const PointEstimate* p : {&fit.first, &fit.second}) {
        EXPECT_TRUE(p->point.is_finite());
        EXPECT_NEAR(arma::norm(p->point), 1.0, 1e-9);
        EXPECT_GE(p->markings, 1);
        EXPECT_TRUE(p->uncertainty >= 0.0) << p->uncertainty;
      }
      EXPECT_TRUE(std::isnan(fit.focal) || fit.focal > 0.0) << fit.focal;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind("estimateVanishingPoints: the straight markings fix ", 0), 0u)
          << error.what();
    }
  }
  // Some of them are lines enough to meet in points.
  EXPECT_GT(found, 0);
}

}  // namespace
