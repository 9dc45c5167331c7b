/*
 * Builds the JSON forms of results. These are matrices as row arrays, a record's search with its
 * findings, a RecordSearch's answer with its fit, confidence and camera, one record's evaluation
 * with metrics and markings, a frame record's description, and mean and median summaries. The set
 * output is composed from the per-record builders: setEvaluationJson calls evaluationJson for each
 * record and summaryJson for the set. It then adds marking and unrefined summaries gathered in one
 * more pass over the records.
 */
#include "eval/ResultJson.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "fieldpot/ReadOnly.h"
#include "eval/CameraJson.h"
#include "geometry/FieldMetrics.h"
#include "refine/Confidence.h"
#include "geometry/Tblr.h"

namespace fieldpot {

nlohmann::json matrixJson(const arma::mat33& H) {
  nlohmann::json rows = nlohmann::json::array();
  // Row-major output: the first inner array is H(0,0), H(0,1), H(0,2).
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
  // Both are computed every time, but their keys are written only when present, so a missing key
  // means the record could not tell.
  const Findings findings = findingsOf(record, result.layout);
  const std::optional<double> truthScore = truthScoreOf(record, weights);
  if (findings.homography) {
    json["homography"] = matrixJson(*findings.homography);
    for (const HomographyForm& form : kHomographyForms) {
      // One entry per form, named by the form's key and converted by homographyIn from the same
      // homography.
      json["homographies"][form.key] = matrixJson(homographyIn(*findings.homography, form));
    }
  }
  if (record.truth) json["truth"] = arma::conv_to<std::vector<long long>>::from(*record.truth);
  if (findings.overlap) json["overlap"] = *findings.overlap;
  if (truthScore) json["truthScore"] = *truthScore;
  return json;
}

nlohmann::json fitJson(const HomographyFit& fit) {
  return {{"accepted", fit.accepted},
          {"iterations", fit.iterations},
          {"residualBefore", fit.residualBefore},
          {"residualAfter", fit.residualAfter},
          {"pointsInView", fit.pointsInView},
          {"found", fit.found},
          {"elementsFound", fit.elementsFound},
          {"layoutHomography", matrixJson(fit.initial)},
          {"fittedHomography", matrixJson(fit.refined)}};
}

nlohmann::json searchJson(const Record& searched, const RecordSearch& search, const Weights& weights) {
  // The answer may be described on a different record from the one searched, and the base JSON and
  // camera size come from that answered record.
  const Record& answered = search.RecordOf(searched);
  nlohmann::json json = searchJson(answered, search.result, weights);
  const std::optional<arma::mat33> H = answerHomography(searched, search);
  if (search.fit) {
    json["refinement"] = fitJson(*search.fit);
    json["confidence"] = answerConfidence(*search.fit);
    // Only an accepted fit replaces "homography" and "homographies"; otherwise the layout's own
    // ones from the base JSON stay.
    if (search.fit->accepted) {
      json["homography"] = matrixJson(*H);
      for (const HomographyForm& form : kHomographyForms) json["homographies"][form.key] = matrixJson(homographyIn(*H, form));
    }
  }
  if (H && answered.geometry) {
    try {
      // Width and height come from the answered record; an invalid_argument from the camera
      // conversion is swallowed below.
      json["camera"] = cameraJson(cameraOfHomography(*H, answered.geometry->width, answered.geometry->height));
    } catch (const std::invalid_argument&) {
      // No camera for a homography that is none: the key is left out.
    }
  }
  return json;
}

namespace {

// +infinity as null, as the other metrics print it.
nlohmann::json finite(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(); }

void addMarkings(nlohmann::json& json, const MarkingErrors& m) {
  // finite turns both +infinity and NaN into null.
  json["reprojectionError"] = finite(m.reprojection);
  json["markingElements"] = m.elements;
  json["markingsWithin5px"] = m.within[0];
  json["markingsWithin10px"] = m.within[1];
  json["markingsWithin20px"] = m.within[2];
}

}  // namespace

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
  addMarkings(json, evaluation.markings);
  if (evaluation.camera && evaluation.trueCamera) {
    json["camera"] = cameraJson(*evaluation.camera);
    json["trueCamera"] = cameraJson(*evaluation.trueCamera);
    // This is the relative focal error; for example, a focal of 1100 against a true focal of 1000
    // gives 0.1.
    json["focalError"] = evaluation.camera->camera.focal / evaluation.trueCamera->camera.focal - 1.0;
  }
  if (evaluation.fit) {
    json["refinement"] = fitJson(*evaluation.fit);
    json["confidence"] = answerConfidence(*evaluation.fit);
    // Groups the unfitted answer's metrics, its layout homography when there is one, and its
    // markings, so they can be compared with the fitted ones at the top level.
    nlohmann::json unrefined = metricsJson(evaluation.unrefinedMetrics);
    if (evaluation.unrefined) unrefined["layoutHomography"] = matrixJson(*evaluation.unrefined);
    addMarkings(unrefined, evaluation.unrefinedMarkings);
    json["unrefined"] = unrefined;
  }
  return json;
}

nlohmann::json frameRecordJson(const Record& record) {
  if (!record.geometry) throw std::invalid_argument("frameRecordJson: the record has no image geometry");
  const arma::Col<long long> space = readOnly(record.feat).GetInitialTblr();
  nlohmann::json json;
  json["width"] = record.geometry->width;
  json["height"] = record.geometry->height;
  // Only the first fan's ray count is written.
  json["rays"] = record.geometry->rays.first.count;
  json["searchSpace"] = arma::conv_to<std::vector<long long>>::from(space);
  // This counts the layouts the initial space holds, as properLayoutCount reports it.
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
  // The member pointer picks mean or median out of each of the three MetricSummary values, so one
  // helper builds both halves of summaryJson.
  return {{"iouPart", summary.iouPart.*which},
          {"iouWhole", summary.iouWhole.*which},
          {"projectionError", summary.projectionError.*which}};
}

}  // namespace

nlohmann::json summaryJson(const MetricsSummary& summary) {
  return {{"mean", summaryPart(summary, &MetricSummary::mean)},
          {"median", summaryPart(summary, &MetricSummary::median)}};
}

namespace {

// {"mean": {...}, "median": {...}} of the markings' numbers.
nlohmann::json markingsSummary(const std::vector<MarkingErrors>& markings) {
  // Gathers each number into its own list so that summariseValues can give it a mean and median;
  // an empty set makes every one NaN.
  std::vector<double> reprojection;
  std::array<std::vector<double>, 3> within;
  for (const MarkingErrors& m : markings) {
    reprojection.push_back(m.reprojection);
    for (std::size_t k = 0; k < 3; ++k) within[k].push_back(m.within[k]);
  }
  nlohmann::json json;
  const MetricSummary r = summariseValues(reprojection);
  const MetricSummary w[3] = {summariseValues(within[0]), summariseValues(within[1]), summariseValues(within[2])};
  const char* keys[3] = {"markingsWithin5px", "markingsWithin10px", "markingsWithin20px"};
  // The reprojection error may be +infinity for records without a homography, or NaN for an empty
  // set, hence finite.
  json["mean"]["reprojectionError"] = finite(r.mean);
  json["median"]["reprojectionError"] = finite(r.median);
  for (std::size_t k = 0; k < 3; ++k) {
    json["mean"][keys[k]] = w[k].mean;
    json["median"][keys[k]] = w[k].median;
  }
  return json;
}

}  // namespace

nlohmann::json setEvaluationJson(const SetEvaluation& set) {
  nlohmann::json records = nlohmann::json::array();
  // names[i] is paired with records[i], as evaluateSet pushes them together in item order.
  for (std::size_t i = 0; i < set.records.size(); ++i) records.push_back(evaluationJson(set.names[i], set.records[i]));
  // "mean" and "median" sit at the top level beside "records" and "count".
  nlohmann::json json = summaryJson(set.summary);
  json["records"] = records;
  json["count"] = set.records.size();
  std::vector<MarkingErrors> markings;
  std::vector<FieldMetrics> unrefinedMetrics;
  std::vector<MarkingErrors> unrefinedMarkings;
  long long accepted = 0;
  for (const RecordEvaluation& e : set.records) {
    markings.push_back(e.markings);
    // Records without a fit count with their own numbers: they are what the
    // unrefined answer gives.
    unrefinedMetrics.push_back(e.fit ? e.unrefinedMetrics : e.metrics);
    unrefinedMarkings.push_back(e.fit ? e.unrefinedMarkings : e.markings);
    // Counts only accepted fits; a rejected fit still counts as fitted for anyFit below.
    if (e.fit && e.fit->accepted) ++accepted;
  }
  json["markings"] = markingsSummary(markings);
  const bool anyFit = std::any_of(set.records.begin(), set.records.end(), [](const RecordEvaluation& e) { return e.fit.has_value(); });
  // The unrefined lists are always filled, but the "refined" and "unrefined" keys appear only when
  // at least one record was fitted.
  if (anyFit) {
    json["refined"] = accepted;
    nlohmann::json unrefined = summaryJson(summariseMetrics(unrefinedMetrics));
    const nlohmann::json m = markingsSummary(unrefinedMarkings);
    // update merges the marking keys into the metric objects, giving one object per statistic.
    unrefined["mean"].update(m["mean"]);
    unrefined["median"].update(m["median"]);
    json["unrefined"] = unrefined;
  }
  return json;
}

}  // namespace fieldpot
