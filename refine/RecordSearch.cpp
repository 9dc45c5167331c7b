/*
 * Runs a record's layout search and, where the record allows it, a second search on a denser
 * record built around the first answer, merging both searches' counters into one result.
 * denserRecord copies the coarse geometry, spreads dense fans around the layout, narrows each of
 * the four intervals to a window around the first answer, and rebuilds the features from the label
 * image. answerHomography and fitAnswer both read the answer's positions on the rays of RecordOf,
 * so they must be given the same record that searchRecord searched. fitAnswer must run before
 * answerHomography for a fitted homography to be returned.
 */
#include "refine/RecordSearch.h"

#include <algorithm>
#include <stdexcept>

#include "geometry/Layout.h"
#include "geometry/Tblr.h"
#include "images/FrameRecord.h"
#include "maps/MapsRecord.h"
#include "refine/FieldShapes.h"
#include "search/BestFirstSearch.h"

namespace fieldpot {

// Features can only be rebuilt from a kept label image, and the window arithmetic needs
// plane-spaced fans; records with angle-spaced fans return false.
bool refines(const Record& record) {
  return record.geometry && record.labels && record.geometry->rays.spacing == FanSpacing::plane;
}

namespace {

// The dense fan's usable positions whose coordinates lie within the window
// around coarse position `ray`.
std::pair<long long, long long> window(const RayFan& coarse, const RayFan& dense, long long ray) {
  // The window's ends are coordinates on the coarse fan kRefineWindow rays either side of `ray`
  // (ray 40 gives the coordinates at 37 and 43); raysUpTo then maps each coordinate to a position
  // on the dense fan.
  const double low = coordinateAt(coarse, static_cast<double>(ray) - kRefineWindow);
  const double high = coordinateAt(coarse, static_cast<double>(ray) + kRefineWindow);
  // Both ends are clipped to the dense fan's usable positions, kFirstUsableRay .. lastUsableRay.
  long long first = std::max(kFirstUsableRay, raysUpTo(dense, low));
  long long last = std::min(lastUsableRay(dense.count), raysUpTo(dense, high));
  // When clipping empties the interval, because the window lies wholly past one end of the usable
  // range, it collapses to one position: the window midpoint's dense position clamped to the
  // usable range. The interval is therefore never empty.
  if (last < first) last = first = std::clamp(raysUpTo(dense, 0.5 * (low + high)), kFirstUsableRay,
                                              lastUsableRay(dense.count));
  return {first, last};
}

}  // namespace

Record denserRecord(const Record& record, const arma::Col<long long>& layout) {
  if (!refines(record)) throw std::invalid_argument("denserRecord: the record keeps no labels or older fans");
  const ImageGeometry& coarse = *record.geometry;
  ImageGeometry geometry = coarse;
  // The margin handed to denserAround is one coarse ray wider than the search window.
  geometry.rays = denserAround(coarse.rays, layout, coarse.width, coarse.height, kRefineRays, kRefineWindow + 1.0);
  arma::Col<long long> tblr(8);
  // Layout entries pair up as t, t, b, b, l, l, r, r: top and bottom are positions on the first
  // fan, left and right on the second, so intervals 0 and 1 use the first fans and intervals 2 and
  // 3 the second. Each window centres on layout(2 * interval), the first entry of its pair.
  const RayFan* coarseFans[4] = {&coarse.rays.first, &coarse.rays.first, &coarse.rays.second, &coarse.rays.second};
  const RayFan* denseFans[4] = {&geometry.rays.first, &geometry.rays.first, &geometry.rays.second,
                                &geometry.rays.second};
  for (arma::uword interval = 0; interval < 4; ++interval) {
    const auto [first, last] = window(*coarseFans[interval], *denseFans[interval], layout(2 * interval));
    tblr(2 * interval) = first;
    tblr(2 * interval + 1) = last;
  }
  // Features are recomputed from the label image at the dense fans' vanishing points, using the
  // default frame options' half window.
  const FeatureMaps maps = mapsOfLabels(*record.labels, geometry.rays.first.vp, geometry.rays.second.vp,
                                        record.homography, FrameOptions{}.halfWindow);
  Record denser;
  denser.feat = featOfMaps(maps, geometry.rays, tblr);
  denser.geometry = geometry;
  denser.labels = record.labels;
  denser.frame = record.frame;
  denser.camera = record.camera;
  denser.homography = record.homography;
  denser.synthesis = record.synthesis;
  // The truth on the denser rays, where the record has one.
  if (record.truth) {
    // The truth is carried to the dense rays through a homography: the record's own where it has
    // one, else the one the coarse truth layout gives on the coarse rays.
    denser.truth = nearestLayout(geometry.rays, record.homography ? *record.homography
                                                                  : layoutHomography(coarse.rays, *record.truth));
  }
  return denser;
}

RecordSearch searchRecord(const Record& record, const Weights& weights, const SearchOptions& options) {
  RecordSearch search;
  // The first search always runs on the record as given; a record that does not refine returns
  // here with `first` and `denser` left empty.
  search.result = BestFirstSearch(record.feat, weights, fieldShapeOf(record)).Run(options);
  if (!refines(record)) return search;
  search.first = search.result;
  search.denser = denserRecord(record, search.result.layout);
  SearchResult second = BestFirstSearch(search.denser->feat, weights, fieldShapeOf(*search.denser)).Run(options);
  // Node counts and seconds add, the queue size takes the larger of the two, and the answer is
  // exact only when both searches were.
  second.nodesScored += search.first->nodesScored;
  second.nodesPopped += search.first->nodesPopped;
  second.maxQueueSize = std::max(second.maxQueueSize, search.first->maxQueueSize);
  second.seconds += search.first->seconds;
  second.exact = second.exact && search.first->exact;
  search.result = second;
  return search;
}

std::optional<arma::mat33> answerHomography(const Record& record, const RecordSearch& search) {
  // An accepted fit takes precedence over the layout's own homography.
  if (search.fit && search.fit->accepted) return search.fit->homography;
  const Record& answered = search.RecordOf(record);
  if (!answered.geometry) return std::nullopt;
  // A layout whose rays give no homography makes layoutHomography throw; that case returns empty
  // instead of propagating.
  try {
    return layoutHomography(answered.geometry->rays, search.result.layout);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

void fitAnswer(const Record& record, RecordSearch& search) {
  // Reset first, so that a fit from an earlier call never survives one of the early returns.
  search.fit.reset();
  const Record& answered = search.RecordOf(record);
  if (!answered.labels || !answered.geometry) return;
  arma::mat33 H;
  try {
    H = layoutHomography(answered.geometry->rays, search.result.layout);
  } catch (const std::invalid_argument&) {
    return;
  }
  // The fit uses FitOptions' defaults; whether it was accepted is left for answerHomography to
  // read.
  search.fit = fitHomography(*answered.labels, H);
}

}  // namespace fieldpot
