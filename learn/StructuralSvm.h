#pragma once

#include <armadillo>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "record/Record.h"
#include "search/Weights.h"

namespace fieldpot {

// The state of a running training, after each of the solver's iterations.
struct TrainProgress {
  unsigned long iteration = 0;
  double objective = 0.0;  // 0.5 |w|^2 + C risk, of the solver's cutting-plane model
  double risk = 0.0;       // the mean structured hinge loss at the current weights
  double gap = 0.0;        // the risk's gap: how far the model may be from the true risk
  std::size_t oracleCalls = 0;
};

struct TrainOptions {
  double C = 1.0;             // weight of the risk against 0.5 |w|^2
  unsigned threads = 1;       // separation oracles run on this many threads
  double epsilon = 1e-3;      // stop when the risk gap is below this
  unsigned long maxIterations = 10000;
  std::function<void(const TrainProgress&)> progress;  // after each iteration, when set
};

struct TrainResult {
  Weights weights;  // useLoss false: weights to search new records with
  unsigned long iterations = 0;
  double objective = 0.0;
  double risk = 0.0;
  std::size_t oracleCalls = 0;  // exact loss-augmented searches run
  double oracleSeconds = 0.0;   // wall time of the rounds of oracle calls
  double seconds = 0.0;         // wall time of the whole training
};

// Why `record` cannot train, or nothing: it has no truth, its true layout
// lies outside its search space, or the true layout's potentials or loss are
// not finite (an empty table) or depend on the weights' signs
// (learn/LayoutFeatures.h).
std::optional<std::string> trainingProblem(const Record& record);

// The separation oracle of trainWeights for one record (which needs a
// truth) and weights w in the features' order: the layout y that maximises
// Delta(y) + w . phi(y), found by the exact BestFirstSearch with the loss
// switched on, with its features phi(y) and Delta(y) (see trainWeights).
// Throws std::runtime_error when the layout's potentials depend on the
// weights' signs, so that w . phi(y) is not the score the search gave it.
struct Separation {
  arma::Col<long long> layout;
  arma::vec features;
  double loss = 0.0;
};
Separation mostViolatedLayout(const Record& record, const arma::vec& w);

// Throws std::invalid_argument, as trainWeights does, for options it cannot
// train with: C or epsilon not finite and positive, or 0 threads.
void checkTrainOptions(const TrainOptions& options);

// Learns the 24 weights by a margin-rescaled structured SVM,
//   minimise 0.5 |w|^2 + C / N sum_i max_y [Delta_i(y) + w . (phi_i(y) - phi_i(y_i))],
// solved by dlib's cutting-plane solver (oca). phi is layoutFeatures, y_i the
// record's true layout and Delta_i(y) = loss_i(y) - loss_i(y_i) (InferenceLoss),
// which is 0 at the truth even where rays are too coarse for the truth's own
// loss to be 0. The separation oracle is the exact BestFirstSearch with the
// loss switched on (no budget). Oracle results are added up in record order,
// so the same records and options give the same weights bit for bit, whatever
// the thread count.
//
// Throws std::invalid_argument "trainWeights: no training records", or
// "trainWeights: record <i>: <trainingProblem>" (i from 1), or for C or
// epsilon that are not finite and positive, or 0 threads, or as
// BestFirstSearch does for a record it cannot search; std::runtime_error
// when a search's answer scores differently from its feature vector or the
// solver ends with weights that are not finite.
TrainResult trainWeights(const std::vector<const Record*>& records, const TrainOptions& options);

}  // namespace fieldpot
