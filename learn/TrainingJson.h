#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>

#include "learn/Training.h"

namespace fieldpot {

// A training's result, the one schema the Python package's train() returns:
// {"weights": <weights file's object>, "C", "iterations", "objective", "risk",
// "oracleCalls", "oracleSeconds", "seconds", "folds": [...], "candidates":
// [...]}. Each fold: C, fold (from 1), trainCount, validation (the indices of
// its validation records among the `recordCount`), metrics (one
// eval/ResultJson.h metricsJson per validation record), mean, median and its
// training's numbers as above; each candidate: C, mean, median. Without
// cross-validation folds and candidates are empty.
nlohmann::json trainingJson(const Training& training, std::size_t recordCount);

}  // namespace fieldpot
