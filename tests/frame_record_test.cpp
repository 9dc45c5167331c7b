// Records from a user's frames: a synthetic scene written out as a label image
// and its homography gives back the scene's own record, up to the documented
// split of the markings into line families, and the same best layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <string>
#include <tuple>

#include "geometry/Camera.h"
#include "geometry/FieldMetrics.h"
#include "geometry/Layout.h"
#include "fieldpot/ReadOnly.h"
#include "geometry/Labels.h"
#include "images/FrameRecord.h"
#include "images/FrameRequest.h"
#include "images/HomographyFile.h"
#include "maps/MapsRecord.h"
#include "scene/Render.h"
#include "scene/Scene.h"
#include "search/BestFirstSearch.h"
#include "search/ExhaustiveSearch.h"
#include "tests/support/Numbers.h"

using namespace fieldpot;

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using testsupport::kScoreTolerance;

// The total of a table of cell counts, from its prefix sums.
long long total(const arma::Mat<long long>& sums) { return sums(sums.n_rows - 1, sums.n_cols - 1); }

TEST(FrameRecord, ASceneWrittenAsLabelsAndHomographyGivesTheScenesRecord) {
  const Scene scene = makeScene(Camera{});
  FrameSource source;
  source.labels = labelImage(scene.maps);
  source.homography = scene.homography;
  FrameOptions options;
  options.margin = 0.0;  // the scene's own fans
  const Record frame = frameRecord(source, options);
  ImageFeat& built = readOnly(frame.feat);
  ImageFeat& made = readOnly(scene.feat);

  ASSERT_TRUE(frame.truth.has_value());
  EXPECT_TRUE(arma::all(*frame.truth == scene.truth));
  // Markings lie on grass: a label image counts every marking pixel as grass,
  // also where the rendering drew a touchline half off the field.
  FeatureMaps onGrass = scene.maps;
  onGrass.grass = arma::conv_to<arma::Mat<unsigned char>>::from(
      (onGrass.grass + scene.maps.horLines + scene.maps.verLines + scene.maps.ellipse + scene.maps.circle) > 0);
  ImageFeat expected = featOfMaps(onGrass, scene.rays, made.GetInitialTblr());
  for (const auto& [name, a, b] :
       {std::tuple<const char*, arma::Mat<long long>*, arma::Mat<long long>*>{"grass", &built.GetGrassAccum(),
                                                                             &expected.GetGrassAccum()},
        {"non_grass", &built.GetNonGrassAccum(), &expected.GetNonGrassAccum()},
        {"ellipsis", &built.GetEllipsisAccum(), &made.GetEllipsisAccum()},
        {"circle", &built.GetCircleAccum(), &made.GetCircleAccum()}}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(arma::all(arma::vectorise(*a == *b)));
  }
  // The field map from the homography agrees with the rendered one but for
  // pixels on the boundary.
  EXPECT_NEAR(static_cast<double>(total(built.GetFieldAccum())), static_cast<double>(total(made.GetFieldAccum())),
              1e-3 * static_cast<double>(total(made.GetFieldAccum())));
  // Each marking pixel joins the family whose vanishing point its run points
  // to; crossings join both, as in the rendering. Only pixels near crossings
  // and ends, where both runs are long, may differ.
  for (const auto& [name, a, b] :
       {std::tuple<const char*, arma::Mat<long long>*, arma::Mat<long long>*>{"hor_lines", &built.GetVpHorLinesAccum(),
                                                                             &made.GetVpHorLinesAccum()},
        {"ver_lines", &built.GetVpVerLinesAccum(), &made.GetVpVerLinesAccum()}}) {
    SCOPED_TRACE(name);
    EXPECT_NEAR(static_cast<double>(total(*a)), static_cast<double>(total(*b)), 0.02 * static_cast<double>(total(*b)));
  }

  // The same best layout, searched over every usable position.
  const SearchResult fromScene = BestFirstSearch(scene.feat, fieldWeights()).Run();
  const SearchResult fromFrame = BestFirstSearch(frame.feat, fieldWeights()).Run();
  EXPECT_TRUE(fromFrame.exact);
  EXPECT_TRUE(arma::all(fromFrame.layout == fromScene.layout)) << fromFrame.layout.t() << fromScene.layout.t();
}

// With the default margin the fans reach past the frame but stop short of the
// horizon: every derived ray of every pair of boundary rays is a usable
// position, so the search reads only inside the tables, and it finds the
// truth again.
TEST(FrameRecord, FansPastTheFrameGiveUsableDerivedRays) {
  const Scene scene = makeScene(Camera{});
  FrameSource source;
  source.labels = labelImage(scene.maps);
  source.homography = scene.homography;
  const Record frame = frameRecord(source);
  ImageFeat& feat = readOnly(frame.feat);
  for (const auto& [name, cube] : {std::pair<const char*, const arma::Cube<long long>*>{"hor", &feat.GetHorRayPos()},
                                   {"ver", &feat.GetVerRayPos()},
                                   {"hor ellipsis", &feat.GetHorRayPosEllipsis()},
                                   {"ver ellipsis", &feat.GetVerRayPosEllipsis()}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(arma::accu(*cube == 0), 0u);
  }
  const SearchResult found = BestFirstSearch(frame.feat, fieldWeights()).Run();
  EXPECT_TRUE(found.exact);
  ASSERT_TRUE(frame.truth.has_value());
  for (arma::uword i = 0; i < 8; ++i) EXPECT_LE(std::llabs(found.layout(i) - (*frame.truth)(i)), 1) << "entry " << i;
}

TEST(FrameRecord, RefusesWhatCannotMakeARecord) {
  const Scene scene = makeScene(Camera{});
  const arma::Mat<unsigned char> labels = labelImage(scene.maps);
  const struct {
    const char* what;
    void (*spoil)(FrameSource&);
    const char* message;
  } cases[] = {
      {"a label past 4", [](FrameSource& s) { s.labels(5, 9) = 7; },
       "the label image holds 7 at pixel (9, 5), no class (0 other, 1 grass, 2 straight marking, 3 centre circle, 4 "
       "arc)"},
      {"a vanishing point not finite",
       [](FrameSource& s) {
         s.firstVp = arma::vec2{-5000, 100};
         s.secondVp = arma::vec2{std::nan(""), -3000};
       },
       "--vp2 is not finite: the rays of a vanishing point need a point"},
      {"a singular homography", [](FrameSource& s) { s.homography->col(2) = s.homography->col(0); },
       "the homography is singular (it maps the plane onto a line)"},
      {"a horizon below the frame",
       [](FrameSource& s) {
         s.homography.reset();
         s.firstVp = arma::vec2{-3000, 800};
         s.secondVp = arma::vec2{5000, 800};
       },
       "the vanishing points give no rays over the frame: the frame shows nothing below the horizon, where the field "
       "lies"},
      {"coincident vanishing points",
       [](FrameSource& s) {
         s.homography.reset();
         s.firstVp = arma::vec2{-5000, 100};
         s.secondVp = arma::vec2{-5000, 100};
       },
       "the vanishing points give no rays over the frame: the vanishing points coincide"},
      {"a horizon up the frame",
       [](FrameSource& s) {
         s.homography.reset();
         s.firstVp = arma::vec2{600, -500};
         s.secondVp = arma::vec2{600, 4000};
       },
       "the vanishing points give no rays over the frame: the horizon runs up the frame: no side of it is below"},
      {"a field beside the frame",
       [](FrameSource& s) { *s.homography = arma::mat33{{10, 1, 5000}, {0.5, 5, 6000}, {0.001, 0.002, 1}}; },
       "the homography's field does not meet the frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrameSource source;
    source.labels = labels;
    source.homography = scene.homography;
    c.spoil(source);
    EXPECT_THAT([&] { frameRecord(source); }, ThrowsMessage<std::invalid_argument>(StrEq(c.message)));
  }
  // A truth the fans cannot hold speaks for itself.
  FrameSource source;
  source.labels = labels;
  source.homography = scene.homography;
  FrameOptions four;
  four.rays = 4;
  EXPECT_THAT([&] { frameRecord(source, four); },
              ThrowsMessage<std::invalid_argument>(
                  StrEq("the field's top and bottom boundaries both lie at ray 2: 4 rays cannot tell them apart")));
}

// Given a vanishing point inside the frame, on a horizon across it, the
// record's fans fan out below the horizon; the frame's pixels on or above
// it all count in cell (1, 1), outside every layout.
TEST(FrameRecord, AcceptsAVanishingPointInsideTheFrame) {
  const Scene scene = makeScene(Camera{});
  FrameSource source;
  source.labels = labelImage(scene.maps);
  const arma::vec2 first{640, 360};
  const arma::vec2 second{-4000, 340};
  source.firstVp = first;
  source.secondVp = second;
  const Record record = frameRecord(source);
  ASSERT_TRUE(record.geometry.has_value());
  EXPECT_FALSE(record.truth.has_value());
  const arma::vec3 vp = record.geometry->rays.first.vp;
  EXPECT_NEAR(vp(0) / vp(2), 640.0, 1e-9);
  EXPECT_NEAR(vp(1) / vp(2), 360.0, 1e-9);
  // Grass (and the markings on it) on or above the line through both points.
  long long sky = 0;
  long long skyGrass = 0;
  for (arma::uword y = 0; y < 720; ++y)
    for (arma::uword x = 0; x < 1280; ++x) {
      const double below = (first(0) - second(0)) * (static_cast<double>(y) - second(1)) -
                           (first(1) - second(1)) * (static_cast<double>(x) - second(0));
      if (below > 0) continue;
      ++sky;
      skyGrass += source.labels(y, x) != label::kOther;
    }
  ASSERT_GT(sky, 1280 * 300);
  ASSERT_GT(skyGrass, 0);
  const auto cellOneOne = [](const arma::Mat<long long>& sums) {
    return sums(1, 1) - sums(0, 1) - sums(1, 0) + sums(0, 0);
  };
  ImageFeat& feat = readOnly(record.feat);
  EXPECT_EQ(cellOneOne(feat.GetGrassAccum()), skyGrass);
  EXPECT_EQ(cellOneOne(feat.GetGrassAccum()) + cellOneOne(feat.GetNonGrassAccum()), sky);
}

// A homography whose markings along the field are parallel in the frame
// puts its first vanishing point at infinity: the record takes it, and its
// truth is the ray nearest each boundary's image, found here through H^-T.
TEST(FrameRecord, AcceptsParallelTouchlines) {
  const arma::mat33 H{{10, 0, 100}, {0, 5, 100}, {0, 0.001, 1}};
  FrameSource source;
  source.labels = arma::Mat<unsigned char>(720, 1280, arma::fill::zeros);
  source.labels.submat(100, 100, 400, 1100).fill(label::kGrass);
  source.homography = H;
  const Record record = frameRecord(source);
  ASSERT_TRUE(record.truth.has_value());
  ASSERT_TRUE(record.geometry.has_value());
  const RayGeometry& rays = record.geometry->rays;
  EXPECT_NEAR(rays.first.vp(2), 0.0, 1e-12);
  const arma::mat33 inverseT = arma::inv(H).t();
  // The pencil coordinate of a line: line = a base + b horizon, u = b / a.
  const auto nearest = [](const RayFan& fan, const arma::vec3& line) {
    arma::mat A(3, 2);
    A.col(0) = fan.base;
    A.col(1) = fan.horizon;
    const arma::vec ab = arma::solve(A, arma::vec(line));
    const double u = ab(1) / ab(0);
    long long best = 1;
    for (long long s = 2; s <= fan.count; ++s) {
      if (std::abs(fan.coordinates(s - 1) - u) < std::abs(fan.coordinates(best - 1) - u)) best = s;
    }
    return best;
  };
  const long long y0 = nearest(rays.first, inverseT * arma::vec3{0, 1, 0});
  const long long y68 = nearest(rays.first, inverseT * arma::vec3{0, 1, -68});
  const long long x0 = nearest(rays.second, inverseT * arma::vec3{1, 0, 0});
  const long long x105 = nearest(rays.second, inverseT * arma::vec3{1, 0, -105});
  const arma::Col<long long> expected{std::min(y0, y68), std::min(y0, y68), std::max(y0, y68), std::max(y0, y68),
                                      std::min(x0, x105), std::min(x0, x105), std::max(x0, x105), std::max(x0, x105)};
  EXPECT_TRUE(arma::all(*record.truth == expected)) << record.truth->t() << expected.t();
  EXPECT_LT(expected(0), expected(2));
  EXPECT_LT(expected(4), expected(6));
}

// Without vanishing points or a homography the markings give the points: the
// record then has the rays of the scene's own points, to a fraction of a ray.
TEST(FrameRecord, EstimatesTheVanishingPointsFromTheMarkingsWhenGivenNone) {
  const Scene scene = makeScene(Camera{});
  FrameSource source;
  source.labels = labelImage(scene.maps);
  FrameOptions options;
  options.margin = 0.0;
  const Record record = frameRecord(source, options);
  ASSERT_TRUE(record.geometry.has_value());
  EXPECT_FALSE(record.truth.has_value());
  for (const auto& [name, found, truth] :
       {std::tuple<const char*, RayFan, RayFan>{"first", record.geometry->rays.first, scene.rays.first},
        {"second", record.geometry->rays.second, scene.rays.second}}) {
    SCOPED_TRACE(name);
    // Over the frame the estimated fan numbers every point as the true one
    // does, to half a ray.
    double worst = 0.0;
    for (double x = 0.0; x < 1280.0; x += 80.0)
      for (double y = 0.0; y < 720.0; y += 60.0) {
        worst = std::max(worst, std::abs(rayPosition(found, {x, y}) - rayPosition(truth, {x, y})));
      }
    EXPECT_LT(worst, 0.5);
  }
  FrameSource bare;
  bare.labels = arma::Mat<unsigned char>(720, 1280, arma::fill::ones);
  EXPECT_THAT([&] { frameRecord(bare); },
              ThrowsMessage<std::runtime_error>(::testing::HasSubstr("give the vanishing points with --vp1 x,y --vp2 x,y")));
}

// The whole path from a label image alone: the vanishing points estimated
// from the markings, the record built, the field found. Clean frames of
// random cameras, each showing markings of both families.
TEST(FrameRecord, LabelsAloneGiveTheFieldThroughEstimatedVanishingPoints) {
  for (const unsigned seed : {0u, 2u, 4u, 6u, 9u}) {
    SCOPED_TRACE(testing::Message() << "camera seed " << seed << " (0: the default)");
    const Scene scene = makeScene(seed == 0 ? Camera{} : randomCamera(seed));
    FrameSource source;
    source.labels = labelImage(scene.maps);
    const Record frame = frameRecord(source);
    ASSERT_FALSE(frame.truth.has_value());
    const SearchResult result = BestFirstSearch(frame.feat, fieldWeights()).Run();
    ASSERT_TRUE(result.exact);
    const arma::mat33 found = layoutHomography(frame.geometry->rays, result.layout);
    EXPECT_GE(fieldMetrics(scene.homography, found, 1280, 720).iouPart, 0.95);
  }
}


// Small records on the plane's fans, made from rendered frames of views of
// every kind: best-first search finds the optimum exhaustive search finds,
// and the truth lies in the search space.
TEST(FrameRecord, BestFirstSearchAgreesWithExhaustiveSearchOnSmallRecords) {
  Camera level;  // markings along the field level in the frame: the first point at infinity
  level.pan = 0.0;
  const struct {
    const char* name;
    Camera camera;
    long long rays;
  } cases[] = {
      {"default camera, 12 rays", Camera{}, 12},
      {"default camera, 20 rays", Camera{}, 20},
      {"zoomed on a penalty area, 16 rays", aimedCamera({75.0, -40.0, 22.0}, {97.0, 34.0}, 3150.0), 16},
      {"level camera, 16 rays", level, 16},
      {"wide and low, the horizon in the frame, 18 rays", aimedCamera({52.5, -12.0, 5.0}, {52.5, 40.0}, 700.0), 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const arma::mat33 H = cameraHomography(c.camera);
    const arma::vec3 horizon = arma::cross(arma::vec3(H.col(0)), arma::vec3(H.col(1)));
    const double horizonRow = -(horizon(0) * 639.5 + horizon(2)) / horizon(1);
    EXPECT_EQ(horizonRow > 0.0 && horizonRow < 719.0, std::string(c.name).find("horizon in the frame") != std::string::npos)
        << horizonRow;
    std::mt19937 gen(1);
    FrameSource source;
    source.labels = labelImage(renderMaps(H, c.camera.width, c.camera.height, RenderOptions{}, gen));
    source.homography = H;
    FrameOptions options;
    options.rays = c.rays;
    const Record record = frameRecord(source, options);
    ASSERT_TRUE(record.truth.has_value());
    const arma::Col<long long>& space = readOnly(record.feat).GetInitialTblr();
    for (arma::uword i = 0; i < 8; i += 2) {
      EXPECT_GE((*record.truth)(i), space(i)) << i;
      EXPECT_LE((*record.truth)(i), space(i + 1)) << i;
    }
    const SearchResult best = BestFirstSearch(record.feat, fieldWeights()).Run();
    const SearchResult all = ExhaustiveSearch(record.feat, fieldWeights()).Run();
    ASSERT_TRUE(best.exact);
    EXPECT_NEAR(best.score, all.score, kScoreTolerance);
    EXPECT_TRUE(arma::all(best.layout == all.layout)) << best.layout.t() << all.layout.t();
  }
}

TEST(FrameRecord, MasksMakeOneLabelImageTheHighestClassWinning) {
  arma::Mat<unsigned char> grass(3, 4, arma::fill::ones), lines(3, 4, arma::fill::zeros), arcs(3, 4, arma::fill::zeros);
  lines(1, 1) = 255;
  arcs(1, 1) = 1;
  arcs(2, 3) = 9;
  const arma::Mat<unsigned char> labels = labelsOfMasks(grass, lines, arma::Mat<unsigned char>(), arcs);
  const arma::Mat<unsigned char> expected{{1, 1, 1, 1}, {1, 4, 1, 1}, {1, 1, 1, 4}};
  EXPECT_TRUE(arma::all(arma::vectorise(labels == expected)));
  EXPECT_THAT([&] { labelsOfMasks(grass, arma::Mat<unsigned char>(2, 4), {}, {}); },
              ThrowsMessage<std::invalid_argument>(StrEq("--lines: 4 x 2 pixels, but --grass is 4 x 3")));
}

TEST(HomographyFile, ConventionsReadBackToTheSameMetreHomography) {
  const arma::mat33 H = cameraHomography(Camera{});
  const arma::mat33 normalised = H / arma::abs(H).max();
  for (const HomographyConvention convention :
       {HomographyConvention{false, false}, HomographyConvention{true, false}, HomographyConvention{false, true},
        HomographyConvention{true, true}}) {
    SCOPED_TRACE(testing::Message() << "inverse " << convention.imageToPlane << ", yards " << convention.yards);
    const arma::mat33 stored = fromMetresPlaneToImage(H, convention);
    const arma::mat33 back = toMetresPlaneToImage(stored, convention);
    EXPECT_LT(arma::abs(back - normalised).max(), 1e-12);
  }
  // Hand-worked: the yard template's corner (115, 74) is the field's (105, 68).
  const arma::mat33 identity(arma::fill::eye);
  const arma::mat33 yards = toMetresPlaneToImage(identity, HomographyConvention{false, true});
  const arma::vec3 corner = yards * arma::vec3{105, 68, 1};
  EXPECT_NEAR(corner(0) / corner(2), 115.0, 1e-12);
  EXPECT_NEAR(corner(1) / corner(2), 74.0, 1e-12);
}

}  // namespace

namespace {

// One check of a frame's request, in the words of each face that asks.
TEST(FrameRequest, RefusesEachBadRequestInTheWordsOfItsFace) {
  const FrameWording python;
  const FrameWording options{"--vp1", "--vp2", "--rays", "--margin", "--frame shot.png", nullptr};
  const FrameWording manifest{"\"vp1\"", "\"vp2\"", "\"rays\"", "\"margin\"", "frame shot.png", nullptr};
  FrameRequest oneVp;
  oneVp.firstVp = arma::vec2{1, 2};
  FrameRequest fewRays;
  fewRays.rays = kMinRays - 1;
  FrameRequest manyRays;
  manyRays.rays = kMaxRays + 1;
  FrameRequest wideMargin;
  wideMargin.margin = 1000.5;
  FrameRequest nanMargin;
  nanMargin.margin = std::nan("");
  FrameRequest smallFrame;
  smallFrame.labels.zeros(50, 61);
  smallFrame.frame = arma::Cube<unsigned char>(50, 60, 3, arma::fill::zeros);
  FrameRequest smallFrameOfMasks = smallFrame;
  smallFrameOfMasks.fromMasks = true;
  const struct {
    const FrameRequest& request;
    const FrameWording& wording;
    const char* message;
  } cases[] = {
      {oneVp, python, "vp1 and vp2 go together"},
      {oneVp, options, "--vp1 and --vp2 go together"},
      {oneVp, manifest, "\"vp1\" and \"vp2\" go together"},
      {fewRays, python, "rays: expected 16..8192, got 15"},
      {manyRays, options, "--rays: expected 16..8192, got 8193"},
      {wideMargin, python, "margin: expected 0..1000, got 1000.5"},
      {nanMargin, manifest, "\"margin\": expected 0..1000, got nan"},
      {smallFrame, python, "frame: 60 x 50 pixels, but the label image is 61 x 50"},
      {smallFrame, options, "--frame shot.png: 60 x 50 pixels, but the label image is 61 x 50"},
      {smallFrameOfMasks, options, "--frame shot.png: 60 x 50 pixels, but the masks are 61 x 50"},
      {smallFrame, manifest, "frame shot.png: 60 x 50 pixels, but the label image is 61 x 50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_THAT([&] { checkFrameRequest(c.request, c.wording); },
                ThrowsMessage<std::invalid_argument>(StrEq(c.message)));
    EXPECT_THAT([&] { buildFrameRecord(c.request, c.wording); },
                ThrowsMessage<std::invalid_argument>(StrEq(c.message)));
  }
  // A face writes numbers its own way (Python as repr() does).
  FrameWording pythonNumbers;
  pythonNumbers.number = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return std::string(text);
  };
  EXPECT_THAT([&] { checkFrameRequest(wideMargin, pythonNumbers); },
              ThrowsMessage<std::invalid_argument>(StrEq("margin: expected 0.0..1000.0, got 1000.5")));
  // Without a frame, or before the labels are read, the size is not checked.
  FrameRequest noLabels = smallFrame;
  noLabels.labels.reset();
  EXPECT_NO_THROW(checkFrameRequest(noLabels));
}

// The request's homography, in its convention, is the frame record's
// plane-to-image one in metres; the frame is kept for pictures.
TEST(FrameRequest, TurnsTheHomographyIntoMetresAndKeepsTheFrame) {
  const Scene scene = makeScene(Camera{});
  const HomographyConvention convention{true, true};
  FrameRequest request;
  request.labels = labelImage(scene.maps);
  request.homography = fromMetresPlaneToImage(scene.homography, convention);
  request.convention = convention;
  request.rays = 40;
  request.frame = arma::Cube<unsigned char>(request.labels.n_rows, request.labels.n_cols, 3, arma::fill::ones);
  const Record built = buildFrameRecord(request);

  FrameSource source;
  source.labels = request.labels;
  source.homography = toMetresPlaneToImage(*request.homography, convention);
  FrameOptions options;
  options.rays = 40;
  const Record expected = frameRecord(source, options);
  ASSERT_TRUE(built.truth && expected.truth);
  EXPECT_TRUE(arma::all(*built.truth == *expected.truth));
  ASSERT_TRUE(built.homography && expected.homography);
  EXPECT_TRUE(arma::all(arma::vectorise(*built.homography == *expected.homography)));
  EXPECT_TRUE(arma::all(arma::vectorise(readOnly(built.feat).GetGrassAccum() ==
                                        readOnly(expected.feat).GetGrassAccum())));
  ASSERT_TRUE(built.frame.has_value());
  EXPECT_EQ(built.frame->n_slices, 3u);
  EXPECT_TRUE(arma::all(arma::vectorise(*built.frame == *request.frame)));
}

}  // namespace
