#include "geometry/TruthFans.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "geometry/FieldModel.h"
#include "geometry/Layout.h"
#include "geometry/Tblr.h"

namespace fieldpot {

TruthFans fansHoldingTruth(const arma::mat33& H, const arma::vec3& v1, const arma::vec3& v2, int width, int height,
                           long long count, double margin) {
  const arma::vec3 centre = H * arma::vec3{field::kLength / 2, field::kWidth / 2, 1.0};
  const long long first = kFirstUsableRay;
  const long long last = lastUsableRay(count);
  // Each round reaches twice as far; the rays spread past the frame grow
  // with the logarithm of the reach, so a far boundary costs few of them.
  double reach = std::max(margin, kReach);
  TruthFans fans;
  for (int round = 0; round < 12; ++round, reach *= 2.0) {
    fans.rays = rayGeometryOf(v1, v2, width, height, count, round == 0 ? margin : reach, centre);
    fans.truth = nearestLayout(fans.rays, H);
    bool usable = true;
    for (int interval = 0; interval < 4; ++interval) {
      const long long ray = fans.truth(2 * interval);
      usable = usable && ray >= first && ray <= last;
    }
    if (usable) {
      // Reaching further only spreads the rays: a pair on one ray stays so.
      for (const int pair : {0, 1}) {
        const long long ray = fans.truth(4 * pair);
        if (ray == fans.truth(4 * pair + 2)) {
          throw std::invalid_argument(std::string("the field's ") + kIntervalNames[2 * pair] + " and " +
                                      kIntervalNames[2 * pair + 1] + " boundaries both lie at ray " +
                                      std::to_string(ray) + ": " + std::to_string(count) +
                                      " rays cannot tell them apart");
        }
      }
      return fans;
    }
  }
  for (int interval = 0; interval < 4; ++interval) {
    const long long ray = fans.truth(2 * interval);
    if (ray < first || ray > last) {
      throw std::invalid_argument(std::string("the field's ") + kIntervalNames[interval] + " boundary lies at ray " +
                                  std::to_string(ray) + ", outside the usable rays " + std::to_string(first) + ".." +
                                  std::to_string(last) + " of the fans");
    }
  }
  return fans;
}

}  // namespace fieldpot
