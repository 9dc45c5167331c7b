/*
 * Turns one record's search or evaluation into JSON. searchJson joins the result's own fields with
 * findingsOf (the homography of the found layout and, with a truth, the overlap with it) and
 * truthScoreOf (the scorer's bound of the truth). It writes each homography again in every form of
 * kHomographyForms through homographyIn. Fields the record cannot support are left out, not
 * written as null.
 */
#include "batch/RecordJson.h"

#include <cmath>
#include <vector>

#include "fieldpot/ReadOnly.h"
#include "geometry/FieldMetrics.h"
#include "geometry/Layout.h"
#include "search/NodeScorer.h"

namespace fieldpot {

namespace {

bool insideSpace(const arma::Col<long long>& layout, const arma::Col<long long>& space) {
  // Checks layout entries 0, 2, 4 and 6, each against the inclusive range space(i)..space(i+1);
  // e.g. layout(2) = 5 with space(2) = 3 and space(3) = 9 passes. Both vectors need at least eight
  // entries.
  for (arma::uword i = 0; i < 8; i += 2) {
    if (layout(i) < space(i) || layout(i) > space(i + 1)) return false;
  }
  return true;
}

}  // namespace

std::optional<double> truthScoreOf(const Record& record, const Weights& weights) {
  // No truth, or a truth outside the record's initial search space, gives no truthScore at all
  // rather than a bound.
  if (!record.truth || !insideSpace(*record.truth, readOnly(record.feat).GetInitialTblr())) return std::nullopt;
  return NodeScorer(record.feat, weights).Bound(*record.truth);
}

Findings findingsOf(const Record& record, const arma::Col<long long>& layout) {
  Findings findings;
  if (!record.geometry) return findings;
  // A layout whose homography cannot be formed keeps the exception text instead, and the overlap
  // below is still computed.
  try {
    findings.homography = layoutHomography(record.geometry->rays, layout);
  } catch (const std::invalid_argument& e) {
    findings.homographyProblem = e.what();
  }
  if (record.truth) {
    findings.overlap =
        layoutOverlap(record.geometry->rays, layout, *record.truth, record.geometry->width, record.geometry->height);
  }
  return findings;
}

arma::mat33 homographyIn(const arma::mat33& H, const HomographyForm& form) {
  arma::mat33 result = fromMetresPlaneToImage(H, form.convention);
  // Scales so the bottom-right entry is 1, e.g. a bottom-right 2 halves every entry; one within
  // 1e-12 of zero is left unscaled rather than divided by.
  if (std::abs(result(2, 2)) > 1e-12) result /= result(2, 2);
  return result;
}

nlohmann::json matrixJson(const arma::mat33& H) {
  nlohmann::json rows = nlohmann::json::array();
  for (arma::uword r = 0; r < 3; ++r) rows.push_back({H(r, 0), H(r, 1), H(r, 2)});
  return rows;
}

nlohmann::json searchJson(const Record& record, const SearchResult& result, const Weights& weights) {
  nlohmann::json json;
  json["layout"] = arma::conv_to<std::vector<long long>>::from(result.layout);
  json["score"] = result.score;
  json["exact"] = result.exact;
  json["bestOpenBound"] = result.bestOpenBound;
  json["nodesScored"] = result.nodesScored;
  json["nodesPopped"] = result.nodesPopped;
  json["seconds"] = result.seconds;
  const Findings findings = findingsOf(record, result.layout);
  const std::optional<double> truthScore = truthScoreOf(record, weights);
  if (findings.homography) {
    json["homography"] = matrixJson(*findings.homography);
    // Each form's matrix goes under its key, next to the unconverted "homography".
    for (const HomographyForm& form : kHomographyForms) {
      json["homographies"][form.key] = matrixJson(homographyIn(*findings.homography, form));
    }
  }
  if (record.truth) json["truth"] = arma::conv_to<std::vector<long long>>::from(*record.truth);
  if (findings.overlap) json["overlap"] = *findings.overlap;
  if (truthScore) json["truthScore"] = *truthScore;
  return json;
}

nlohmann::json evaluationJson(const std::string& path, const RecordEvaluation& evaluation) {
  nlohmann::json json;
  json["record"] = path;
  json["layout"] = arma::conv_to<std::vector<long long>>::from(evaluation.result.layout);
  json["score"] = evaluation.result.score;
  json["exact"] = evaluation.result.exact;
  json["nodesScored"] = evaluation.result.nodesScored;
  json["seconds"] = evaluation.result.seconds;
  // Homography and symmetry appear only when one was found; the overlap and projection figures are
  // always written.
  if (evaluation.found) {
    json["homography"] = matrixJson(*evaluation.found);
    json["symmetry"] = symmetryName(evaluation.metrics.symmetry);
  }
  json["iouPart"] = evaluation.metrics.iouPart;
  json["iouWhole"] = evaluation.metrics.iouWhole;
  json["projectionError"] = evaluation.metrics.projection.mean;  // +infinity prints as null
  json["projectionPoints"] = evaluation.metrics.projection.points;
  json["projectionBehind"] = evaluation.metrics.projection.behind;
  return json;
}

}  // namespace fieldpot
