// What a stadium shows around the field in synthetic scenes: the run-off,
// the advertising boards and the green stands, each where it should be and
// nowhere else; scenes without them as they always were; and the hard preset,
// whose truth stays a layout of the search space.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

#include "geometry/Camera.h"
#include "geometry/FieldModel.h"
#include "geometry/Homography.h"
#include "geometry/Tblr.h"
#include "scene/Presets.h"
#include "scene/Render.h"
#include "scene/Scene.h"
#include "scene/SceneRecord.h"

using namespace fieldpot;

namespace {

using ::testing::ThrowsMessage;

// A top view: 4 pixels a metre, the plane point (-10, -10) at pixel (0, 0),
// so pixel (u, v) shows the plane point (u / 4 - 10, v / 4 - 10).
constexpr double kPixelsPerMetre = 4.0;
constexpr double kOffset = 10.0;
constexpr int kTopWidth = 500;   // x from -10 to 115
constexpr int kTopHeight = 392;  // y from -10 to 88
const arma::mat33 kTopView{{kPixelsPerMetre, 0.0, kPixelsPerMetre * kOffset},
                           {0.0, kPixelsPerMetre, kPixelsPerMetre * kOffset},
                           {0.0, 0.0, 1.0}};

SceneMaps renderTopView(const RenderOptions& options) {
  std::mt19937 gen(1);
  return renderMaps(kTopView, kTopWidth, kTopHeight, options, gen);
}

// The run-off, boards and stands of the top view, pixel by pixel: with a
// 3 m run-off the boards stand at y = -3, y = 71, x = -3 and x = 108, lines
// 3 pixels (0.75 m) wide; the stands, 10 m deep, run from y = 71 + 2 = 73 to
// 83 across the whole image.
TEST(Distractors, EachShowsOnItsOwnPlanePoints) {
  RenderOptions options;
  options.runOff = 3.0;
  options.boards = true;
  options.greenStands = 10.0;
  const SceneMaps maps = renderTopView(options);
  const struct {
    const char* what;
    double x, y;
    int field, grass, horLines, verLines;
  } cases[] = {
      {"inside the field", 50.0, 34.0, 1, 1, 0, 0},
      {"on the near touchline", 50.0, 0.0, 1, 1, 1, 0},
      {"run-off beside the near touchline", 50.0, -1.0, 0, 1, 0, 0},
      {"run-off just short of the boards", 50.0, -2.5, 0, 1, 0, 0},
      {"near boards", 50.0, -3.0, 0, 0, 1, 0},
      {"near boards, their width's edge", 50.0, -3.25, 0, 0, 1, 0},
      {"beyond the near boards", 50.0, -3.5, 0, 0, 0, 0},
      {"far boards", 50.0, 71.0, 0, 0, 1, 0},
      {"the walkway before the stands", 50.0, 72.0, 0, 0, 0, 0},
      {"the stands' first row", 50.0, 73.0, 0, 1, 0, 0},
      {"in the stands", 50.0, 80.0, 0, 1, 0, 0},
      {"in the stands beside the field", -8.0, 80.0, 0, 1, 0, 0},
      {"behind the stands", 50.0, 83.5, 0, 0, 0, 0},
      {"run-off behind the left goal line", -2.0, 34.0, 0, 1, 0, 0},
      {"boards behind the left goal", -3.0, 34.0, 0, 0, 0, 1},
      {"boards behind the right goal", 108.0, 34.0, 0, 0, 0, 1},
      {"beyond the left boards", -5.0, 34.0, 0, 0, 0, 0},
      {"beyond the right boards", 110.0, 34.0, 0, 0, 0, 0},
      {"run-off corner", -2.0, -2.0, 0, 1, 0, 0},
      {"outside the corner of the boards", -5.0, -5.0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const arma::uword col = static_cast<arma::uword>(std::lround((c.x + kOffset) * kPixelsPerMetre));
    const arma::uword row = static_cast<arma::uword>(std::lround((c.y + kOffset) * kPixelsPerMetre));
    EXPECT_EQ(maps.field(row, col), c.field);
    EXPECT_EQ(maps.grass(row, col), c.grass);
    EXPECT_EQ(maps.horLines(row, col), c.horLines);
    EXPECT_EQ(maps.verLines(row, col), c.verLines);
  }
}

// Pixels of the view of `camera` whose plane points satisfy `inside`, through
// the inverse homography (not the renderer's own plane points).
template <typename Predicate>
arma::Mat<unsigned char> planeMask(const Camera& camera, Predicate inside) {
  const arma::mat33 G = arma::inv(cameraHomography(camera));
  arma::Mat<unsigned char> mask(static_cast<arma::uword>(camera.height), static_cast<arma::uword>(camera.width));
  for (arma::uword x = 0; x < mask.n_cols; ++x)
    for (arma::uword y = 0; y < mask.n_rows; ++y) {
      const arma::vec2 p = applyHomography(G, arma::vec2{static_cast<double>(x), static_cast<double>(y)});
      mask(y, x) = inside(p(0), p(1)) ? 1 : 0;
    }
  return mask;
}

long long differing(const arma::Mat<unsigned char>& a, const arma::Mat<unsigned char>& b) {
  return static_cast<long long>(arma::accu(a != b));
}

long long pixelsSet(const arma::Mat<unsigned char>& map) { return static_cast<long long>(arma::accu(map > 0)); }

// In a perspective view the run-off and the stands are grass off the field
// exactly where their plane bands are; the field map is the field's alone.
TEST(Distractors, RunOffAndStandsAreGrassOffTheField) {
  const Camera camera;
  std::mt19937 gen(1);
  const SceneMaps clean = renderMaps(cameraHomography(camera), camera.width, camera.height, RenderOptions{}, gen);
  const double r = 4.0;
  const double depth = 20.0;
  const struct {
    const char* what;
    double runOff, stands;
  } cases[] = {{"run-off", r, 0.0}, {"stands", 0.0, depth}, {"both", r, depth}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RenderOptions options;
    options.runOff = c.runOff;
    options.greenStands = c.stands;
    std::mt19937 again(1);
    const SceneMaps maps = renderMaps(cameraHomography(camera), camera.width, camera.height, options, again);
    EXPECT_EQ(differing(maps.field, clean.field), 0);
    EXPECT_EQ(differing(maps.horLines, clean.horLines), 0);
    EXPECT_EQ(differing(maps.verLines, clean.verLines), 0);
    const arma::Mat<unsigned char> offField = maps.grass % (1 - maps.field);
    const double from = field::kWidth + c.runOff + kStandsSetback;
    const arma::Mat<unsigned char> expected = planeMask(camera, [&](double x, double y) {
      const bool field = x >= 0.0 && x <= field::kLength && y >= 0.0 && y <= field::kWidth;
      const bool runOff = x >= -c.runOff && x <= field::kLength + c.runOff && y >= -c.runOff &&
                          y <= field::kWidth + c.runOff;
      const bool stands = c.stands > 0.0 && y >= from && y <= from + c.stands;
      return !field && (runOff || stands);
    });
    EXPECT_GT(pixelsSet(expected), 10000);
    // Pixels right on a band's edge may fall either way in the two
    // computations' rounding.
    EXPECT_LE(differing(offField, expected), 8);
  }
}

// Every pixel the boards add to a line map lies on a board of that map's
// family: within a metre of y = -r or 68 + r for the markings along the
// length, of x = -r or 105 + r for those across it.
TEST(Distractors, BoardsAreMarkingsOfTheFamilyTheyRunAlong) {
  const double r = 4.0;
  for (unsigned seed : {0u, 5u, 9u}) {
    SCOPED_TRACE(seed);
    const Camera camera = randomCamera(seed);
    const arma::mat33 H = cameraHomography(camera);
    RenderOptions options;
    std::mt19937 gen(1);
    const SceneMaps clean = renderMaps(H, camera.width, camera.height, options, gen);
    options.runOff = r;
    options.boards = true;
    std::mt19937 again(1);
    const SceneMaps maps = renderMaps(H, camera.width, camera.height, options, again);
    const arma::mat33 G = arma::inv(H);
    long long added[2] = {0, 0};
    long long astray = 0;
    for (arma::uword x = 0; x < maps.grass.n_cols; ++x)
      for (arma::uword y = 0; y < maps.grass.n_rows; ++y) {
        const arma::vec2 p = applyHomography(G, arma::vec2{static_cast<double>(x), static_cast<double>(y)});
        if (maps.horLines(y, x) && !clean.horLines(y, x)) {
          ++added[0];
          astray += std::min(std::abs(p(1) + r), std::abs(p(1) - field::kWidth - r)) > 1.0;
          astray += maps.grass(y, x) != 0;
        }
        if (maps.verLines(y, x) && !clean.verLines(y, x)) {
          ++added[1];
          astray += std::min(std::abs(p(0) + r), std::abs(p(0) - field::kLength - r)) > 1.0;
          astray += maps.grass(y, x) != 0;
        }
      }
    EXPECT_EQ(astray, 0);
    EXPECT_GT(added[0], 1000);  // the far boards cross the whole frame
    EXPECT_EQ(differing(maps.field, clean.field), 0);
  }
}

// FNV-1a, 64 bits, of a byte sequence.
class Fnv {
public:
  void Add(const void* data, std::size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) hash_ = (hash_ ^ bytes[i]) * 0x100000001b3ULL;
  }
  std::uint64_t Value() const { return hash_; }

private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

std::uint64_t labelsHash(const arma::Mat<unsigned char>& labels) {
  Fnv fnv;
  for (arma::uword y = 0; y < labels.n_rows; ++y)
    for (arma::uword x = 0; x < labels.n_cols; ++x) fnv.Add(&labels(y, x), 1);
  return fnv.Value();
}

// In C order, as little-endian int64 (the machine's order here).
std::uint64_t tableHash(const arma::Mat<long long>& table) {
  Fnv fnv;
  for (arma::uword i = 0; i < table.n_rows; ++i)
    for (arma::uword j = 0; j < table.n_cols; ++j) fnv.Add(&table(i, j), sizeof(long long));
  return fnv.Value();
}

// Scenes with the distractors off are the scenes made before they existed.
// The labels' hashes are of records written by `fieldsearch synth --rays 60`
// before the distractors: the rendering is pinned since then. The tables'
// hashes (prefix sums in C order) pin the tables on the fans spaced by the
// field's plane (record format 4), as they were first made here: counting the
// same labels into cells of other fans changes them, whatever the rendering.
TEST(Distractors, OffByDefaultScenesAreAsBefore) {
  RandomCameraOptions draw;
  draw.view = ViewKind::partial;
  SceneOptions noisy;
  noisy.rayCount = 60;
  noisy.margin = 0.5;
  noisy.seed = 7;
  noisy.render.noiseRate = 0.01;
  noisy.render.missingLines = 0.3;
  noisy.render.blobs = 10;
  SceneOptions plain;
  plain.rayCount = 60;
  const struct {
    const char* what;
    Camera camera;
    SceneOptions options;
    std::uint64_t labels, grass, horLines, verLines, ellipse, circle, field;
  } cases[] = {
      {"partial view 7, noise, missing lines, blobs", randomCamera(7, draw), noisy, 0xf79d4cc64bda3e47ULL,
       0x31735afc79e1b13eULL, 0xb257fd24dc67084dULL, 0x365a5b4e6e02b4e8ULL, 0x823f86d07adcee6eULL,
       0xed780ddeeaa8e2a7ULL, 0x0248064c4d9f12ccULL},
      {"the default camera, clean", Camera{}, plain, 0x42d88a6724b6aa23ULL, 0x7713f399aefa3243ULL,
       0x5eec8527b7b3d627ULL, 0x4cf50fb2e314bfedULL, 0xec9ff8a8473b06e3ULL, 0xcc18590f1e85865dULL,
       0x7713f399aefa3243ULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene = makeScene(c.camera, c.options);
    ImageFeat& feat = scene.feat;
    EXPECT_EQ(labelsHash(*recordOf(scene).labels), c.labels);
    EXPECT_EQ(tableHash(feat.GetGrassAccum()), c.grass);
    EXPECT_EQ(tableHash(feat.GetVpHorLinesAccum()), c.horLines);
    EXPECT_EQ(tableHash(feat.GetVpVerLinesAccum()), c.verLines);
    EXPECT_EQ(tableHash(feat.GetEllipsisAccum()), c.ellipse);
    EXPECT_EQ(tableHash(feat.GetCircleAccum()), c.circle);
    EXPECT_EQ(tableHash(feat.GetFieldAccum()), c.field);
  }
}

TEST(Distractors, RenderRefusesOptionsThatMakeNoStadium) {
  const struct {
    const char* what;
    double runOff, stands;
    bool boards;
    const char* message;
  } cases[] = {
      {"negative run-off", -1.0, 0.0, false, "renderMaps: run-off must lie in 0..50 metres"},
      {"run-off too long", 50.5, 0.0, false, "renderMaps: run-off must lie in 0..50 metres"},
      {"run-off nan", std::nan(""), 0.0, false, "renderMaps: run-off must lie in 0..50 metres"},
      {"negative stands", 0.0, -2.0, false, "renderMaps: the green stands' depth must be a finite length >= 0"},
      {"endless stands", 0.0, HUGE_VAL, false, "renderMaps: the green stands' depth must be a finite length >= 0"},
      {"boards without run-off", 0.0, 0.0, true,
       "renderMaps: boards stand at the edge of the run-off and need a run-off above 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RenderOptions options;
    options.runOff = c.runOff;
    options.greenStands = c.stands;
    options.boards = c.boards;
    EXPECT_THAT([&] { renderTopView(options); }, ThrowsMessage<std::invalid_argument>(c.message));
  }
}

TEST(Presets, HardSwitchesEveryDistractorOnAndDefaultNone) {
  const ScenePreset hard = hardPreset();
  EXPECT_EQ(hard.name, "hard");
  EXPECT_EQ(hard.camera.view, ViewKind::mixed);
  EXPECT_DOUBLE_EQ(hard.camera.maxRoll, 5.0 * 3.14159265358979323846 / 180.0);
  for (std::size_t k = 0; k < 5; ++k) EXPECT_GT(hard.camera.mixedShares[k], 0.0) << kViewKindNames[k];
  EXPECT_EQ(hard.scene.margin, 0.5);
  EXPECT_GE(hard.scene.render.runOff, 3.0);
  EXPECT_LE(hard.scene.render.runOff, 5.0);
  EXPECT_TRUE(hard.scene.render.boards);
  EXPECT_GT(hard.scene.render.greenStands, 0.0);
  EXPECT_EQ(hard.scene.render.missingLines, 0.2);
  EXPECT_GT(hard.scene.render.noiseRate, 0.0);
  EXPECT_GT(hard.scene.render.blobs, 0);

  const ScenePreset plain = presetNamed("default");
  EXPECT_EQ(plain.name, "default");
  EXPECT_EQ(plain.camera.view, ViewKind::whole);
  EXPECT_EQ(plain.camera.maxRoll, 0.0);
  EXPECT_EQ(plain.scene.margin, 0.0);
  EXPECT_EQ(plain.scene.render.runOff, 0.0);
  EXPECT_FALSE(plain.scene.render.boards);
  EXPECT_EQ(plain.scene.render.greenStands, 0.0);
  EXPECT_EQ(plain.scene.render.missingLines, 0.0);
  EXPECT_EQ(plain.scene.render.noiseRate, 0.0);
  EXPECT_EQ(plain.scene.render.blobs, 0);
  EXPECT_EQ(presetNamed("hard").scene.render.runOff, hard.scene.render.runOff);

  EXPECT_THAT([] { presetNamed("Hard"); },
              ThrowsMessage<std::invalid_argument>(
                  "unknown preset \"Hard\": the presets are default, hard, zoomed and wide"));
  // Record files number the presets by their place in kPresetNames
  // (record/Synthesis.h): each name there is a preset of that name.
  for (const char* name : kPresetNames) {
    SCOPED_TRACE(name);
    EXPECT_EQ(presetNamed(name).name, name);
  }
}

// The distractors lie outside the field, so the truth is the clean view's,
// a usable layout inside the search space, for every seed tried.
TEST(Presets, HardTruthIsALayoutOfTheSearchSpace) {
  const ScenePreset hard = hardPreset();
  // The preset's partial views (rolled as it rolls): the fans of today's
  // scenes cover their layouts, not yet those of wide, zoomed and close
  // views.
  RandomCameraOptions draw = hard.camera;
  draw.view = ViewKind::partial;
  for (unsigned seed = 0; seed < 12; ++seed) {
    SCOPED_TRACE(seed);
    const Camera camera = randomCamera(seed, draw);
    SceneOptions options = hard.scene;
    options.seed = seed;
    Scene scene = makeScene(camera, options);
    SceneOptions clean;
    clean.margin = hard.scene.margin;
    const Scene plain = makeScene(camera, clean);
    EXPECT_TRUE(arma::all(scene.truth == plain.truth));
    const arma::Col<long long>& tblr = scene.feat.GetInitialTblr();
    for (arma::uword i = 0; i < 8; i += 2) {
      EXPECT_GE(scene.truth(i), std::max(tblr(i), kFirstUsableRay));
      EXPECT_LE(scene.truth(i), std::min(tblr(i + 1), lastUsableRay(options.rayCount)));
    }
    // The field map is the field's; the grass reaches past it.
    EXPECT_EQ(differing(scene.maps.field, plain.maps.field), 0);
    EXPECT_GT(pixelsSet(scene.maps.grass % (1 - scene.maps.field)), 0);
  }
}

}  // namespace
