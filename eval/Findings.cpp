/*
 * Works out what a found layout means for a record. findingsOf gives the layout's homography and
 * its overlap with the truth, both only when the record has image geometry. truthScoreOf scores
 * the record's own true layout with a NodeScorer, but only when that layout lies within the
 * record's initial search space.
 */
#include "eval/Findings.h"

#include <cmath>
#include <stdexcept>

#include "fieldpot/ReadOnly.h"
#include "geometry/Layout.h"
#include "search/NodeScorer.h"

namespace fieldpot {

namespace {

bool insideSpace(const arma::Col<long long>& layout, const arma::Col<long long>& space) {
  // Compares layout elements 0, 2, 4 and 6 against the pairs (space(i), space(i+1)); for example,
  // a layout top of 5 passes a space top range of 3..9.
  for (arma::uword i = 0; i < 8; i += 2) {
    if (layout(i) < space(i) || layout(i) > space(i + 1)) return false;
  }
  return true;
}

}  // namespace

Findings findingsOf(const Record& record, const arma::Col<long long>& layout) {
  Findings findings;
  if (!record.geometry) return findings;
  try {
    findings.homography = layoutHomography(record.geometry->rays, layout);
  } catch (const std::invalid_argument& e) {
    // A failed homography is kept as text and does not stop the overlap below, which uses the rays
    // directly.
    findings.homographyProblem = e.what();
  }
  if (record.truth) {
    findings.overlap =
        layoutOverlap(record.geometry->rays, layout, *record.truth, record.geometry->width, record.geometry->height);
  }
  return findings;
}

std::optional<double> truthScoreOf(const Record& record, const Weights& weights) {
  if (!record.truth || !insideSpace(*record.truth, readOnly(record.feat).GetInitialTblr())) return std::nullopt;
  // The truth itself is passed as the set to Bound.
  return NodeScorer(record.feat, weights).Bound(*record.truth);
}

}  // namespace fieldpot
