// The whole chain: a synthetic scene, scored by the potentials and searched
// best-first, gives back the layout it was rendered from.
#include <gtest/gtest.h>

#include <cstdlib>

#include "scene/Scene.h"
#include "search/BestFirstSearch.h"

using namespace fieldpot;

namespace {

void expectWithinOnePosition(const arma::Col<long long>& found, const arma::Col<long long>& truth) {
  ASSERT_EQ(found.n_elem, 8u);
  for (arma::uword i = 0; i < 8; ++i) {
    EXPECT_LE(std::llabs(found(i) - truth(i)), 1) << "entry " << i;
  }
}

TEST(SceneSearch, FindsTheTrueLayoutOfTheDefaultScene) {
  Scene scene = makeScene(Camera{});
  const SearchResult r = BestFirstSearch(scene.feat, fieldWeights()).Run();
  EXPECT_TRUE(r.exact);
  expectWithinOnePosition(r.layout, scene.truth);
}

TEST(SceneSearch, FindsTheTrueLayoutFromRandomCameras) {
  for (unsigned seed : {3u, 11u, 29u}) {
    SCOPED_TRACE(testing::Message() << "camera seed " << seed);
    Scene scene = makeScene(randomCamera(seed));
    const SearchResult r = BestFirstSearch(scene.feat, fieldWeights()).Run();
    EXPECT_TRUE(r.exact);
    expectWithinOnePosition(r.layout, scene.truth);
  }
}

}  // namespace
