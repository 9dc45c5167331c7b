#include "eval/ResultJson.h"

#include <stdexcept>
#include <vector>

#include "fieldpot/ReadOnly.h"
#include "geometry/FieldMetrics.h"
#include "geometry/Tblr.h"

namespace fieldpot {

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

nlohmann::json frameRecordJson(const Record& record) {
  if (!record.geometry) throw std::invalid_argument("frameRecordJson: the record has no image geometry");
  const arma::Col<long long> space = readOnly(record.feat).GetInitialTblr();
  nlohmann::json json;
  json["width"] = record.geometry->width;
  json["height"] = record.geometry->height;
  json["rays"] = record.geometry->rays.first.count;
  json["searchSpace"] = arma::conv_to<std::vector<long long>>::from(space);
  json["layouts"] = properLayoutCount(space);
  if (record.truth) json["truth"] = arma::conv_to<std::vector<long long>>::from(*record.truth);
  return json;
}

nlohmann::json metricsJson(const FieldMetrics& metrics) {
  return {{"iouPart", metrics.iouPart},
          {"iouWhole", metrics.iouWhole},
          {"projectionError", metrics.projection.mean}};
}

namespace {

nlohmann::json summaryPart(const MetricsSummary& summary, double MetricSummary::*which) {
  return {{"iouPart", summary.iouPart.*which},
          {"iouWhole", summary.iouWhole.*which},
          {"projectionError", summary.projectionError.*which}};
}

}  // namespace

nlohmann::json summaryJson(const MetricsSummary& summary) {
  return {{"mean", summaryPart(summary, &MetricSummary::mean)},
          {"median", summaryPart(summary, &MetricSummary::median)}};
}

nlohmann::json setEvaluationJson(const SetEvaluation& set) {
  nlohmann::json records = nlohmann::json::array();
  for (std::size_t i = 0; i < set.records.size(); ++i) records.push_back(evaluationJson(set.names[i], set.records[i]));
  nlohmann::json json = summaryJson(set.summary);
  json["records"] = records;
  json["count"] = set.records.size();
  return json;
}

}  // namespace fieldpot
