#pragma once

#include <armadillo>
#include <nlohmann/json.hpp>
#include <string>

#include "eval/Evaluate.h"
#include "eval/EvaluateSet.h"
#include "eval/Findings.h"
#include "eval/Summary.h"
#include "record/Record.h"
#include "refine/RecordSearch.h"
#include "search/SearchResult.h"
#include "search/Weights.h"

namespace fieldpot {

// The one schema of the results: fieldsearch prints these, batch writes
// them, the Python package turns them into dicts. What the found layout means
// in the image (findingsOf, kHomographyForms) is eval/Findings.h's.

// Rows of H: [[h00, h01, h02], [h10, ...], ...].
nlohmann::json matrixJson(const arma::mat33& H);

// One record's search as `fieldsearch run --json` prints it and a batch run
// writes it: layout, score, exact, bestOpenBound, nodesScored, nodesPopped,
// seconds, and where the record can tell homography, homographies, truth,
// overlap and truthScore.
nlohmann::json searchJson(const Record& record, const SearchResult& result, const Weights& weights);

// A record's search as `fieldsearch run --json` prints it (`searched` the
// record searched): searchJson of the answer on the record whose rays name
// it, and besides "camera" (eval/CameraJson.h) of the answer's homography
// when it has one; when the answer was fitted (refine/RecordSearch.h,
// fitAnswer) also "refinement": {accepted, iterations, residualBefore,
// residualAfter (pixels), pointsInView, found, elementsFound, layoutHomography (the
// unfitted one), fittedHomography} and "confidence" (refine/Confidence.h),
// and "homography" and "homographies" are the fitted ones where the fit was
// accepted.
nlohmann::json searchJson(const Record& searched, const RecordSearch& search, const Weights& weights);

// The fit of an answer: {accepted, iterations, residualBefore, residualAfter,
// pointsInView, found, elementsFound, layoutHomography, fittedHomography}.
nlohmann::json fitJson(const HomographyFit& fit);

// One record's evaluation as an entry of `fieldsearch eval --json`'s
// "records" and a batch eval's result: record (the path), layout, score,
// exact, nodesScored, seconds, homography and symmetry (when the found layout
// has one), iouPart, iouWhole, projectionError (+infinity, which prints as
// null, without a homography), projectionPoints, projectionBehind.
nlohmann::json evaluationJson(const std::string& path, const RecordEvaluation& evaluation);

// A frame's record as a batch build item's result describes it: width,
// height, rays (per vanishing point), searchSpace (the initial tblr vector),
// layouts (how many it holds) and, when the record has one, truth. Throws
// std::invalid_argument "frameRecordJson: the record has no image geometry"
// for a record without its size and rays.
nlohmann::json frameRecordJson(const Record& record);

// The three metrics of a record: iouPart, iouWhole, projectionError (its mean).
nlohmann::json metricsJson(const FieldMetrics& metrics);

// Mean and median over a set: {"mean": {iouPart, iouWhole, projectionError},
// "median": {...}}.
nlohmann::json summaryJson(const MetricsSummary& summary);

// A set's evaluation as `fieldsearch eval --json` prints it: {"records":
// [evaluationJson, ...], "count": n, "mean": {...}, "median": {...},
// "markings": {"mean": {reprojectionError, markingsWithin5px, ...}, "median":
// {...}}}, and where any record was fitted "refined" (how many fits were
// accepted) and "unrefined": {"mean": {...}, "median": {...}} of the metrics
// and markings of the layouts' own homographies.
nlohmann::json setEvaluationJson(const SetEvaluation& set);

}  // namespace fieldpot
