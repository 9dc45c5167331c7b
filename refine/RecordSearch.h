#pragma once

#include <optional>

#include "record/Record.h"
#include "refine/HomographyFit.h"
#include "search/SearchOptions.h"
#include "search/SearchResult.h"
#include "search/Weights.h"

namespace fieldpot {

// A record's search as every tool runs it. Fans reach far past the frame with
// rays spaced more widely the farther they lie (geometry/RayGeometry.h), so a
// boundary far outside the frame is placed only to its coarse ray. Where the
// record keeps its label image and fans spread by the plane, a second exact
// search follows, on a record of the same frame whose rays are dense across
// the first answer's field in the frame and around each of its boundary
// rays, over the layouts within kRefineWindow coarse rays of the first
// answer. Records of older files (fans spread in angle) and records without
// labels get the first search alone, and so their old answers.

// Rays of the second search's fans, and how many of the first search's rays
// on either side of each boundary it searches again.
constexpr long long kRefineRays = 300;
constexpr double kRefineWindow = 3.0;

struct RecordSearch {
  SearchResult result;  // the answer; nodes and seconds of both searches
  // The record the second search ran on, whose rays the answer's positions
  // name; empty when no second search ran (then the searched record's).
  std::optional<Record> denser;
  std::optional<SearchResult> first;  // the first search's answer, when a second ran
  // The answer's homography fitted to the record's label image (fitAnswer);
  // empty when no fit was asked for or the record cannot give one.
  std::optional<HomographyFit> fit;

  // The record whose rays the answer's positions name.
  const Record& RecordOf(const Record& searched) const { return denser ? *denser : searched; }
};

// Whether a second search follows the first on `record`.
bool refines(const Record& record);

// Searches `record` with `weights`; each search within `options`' budgets.
RecordSearch searchRecord(const Record& record, const Weights& weights, const SearchOptions& options = {});

// Fits the answer's homography (its layout's on the rays that name it) to
// the record's label image (refine/HomographyFit.h) and keeps the fit in
// search.fit. Leaves search.fit empty for a record without labels or rays,
// and for an answer whose rays do not meet in four points. The search's
// answer itself is not touched: the fit only follows it.
void fitAnswer(const Record& record, RecordSearch& search);

// The homography the answer gives: the fitted one where a fit was accepted,
// else the layout's on its rays; empty when the layout has none (or the
// record no rays).
std::optional<arma::mat33> answerHomography(const Record& record, const RecordSearch& search);

// The record of the same frame with fans dense around `layout` (positions on
// record's rays) and the layouts within kRefineWindow of its boundaries as
// the search space. Throws std::invalid_argument when the record cannot give
// one (refines is false).
Record denserRecord(const Record& record, const arma::Col<long long>& layout);

}  // namespace fieldpot
