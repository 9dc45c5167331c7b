/*
 * Trains the 24 weights with dlib's oca solver on a structural SVM problem. Each record's
 * true-layout features are computed once; each round calls the loss-augmented BestFirstSearch on
 * all records in parallel and adds the results in record order. trainingProblem and
 * checkTrainOptions vet the input before any solving, and mostViolatedLayout is the per-record
 * oracle. The problem object also counts oracle calls and their wall time, and keeps the last
 * progress for the result.
 */
#include "learn/StructuralSvm.h"

// dlib's headers are heavy: this file is the only one that includes them.
#include <dlib/optimization.h>
#include <dlib/svm.h>
#include <dlib/threads.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "fieldpot/ReadOnly.h"
#include "learn/LayoutFeatures.h"
#include "search/BestFirstSearch.h"

namespace fieldpot {

namespace {

using Vector = dlib::matrix<double, 0, 1>;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Vector toDlib(const arma::vec& v) {
  Vector out(static_cast<long>(v.n_elem));
  for (arma::uword k = 0; k < v.n_elem; ++k) out(static_cast<long>(k)) = v[k];
  return out;
}

arma::vec toArma(const Vector& v) {
  arma::vec out(static_cast<arma::uword>(v.size()));
  for (long k = 0; k < v.size(); ++k) out[static_cast<arma::uword>(k)] = v(k);
  return out;
}

// This prints entries 0, 2, 4 and 6 of the tblr vector.
std::string layoutWords(const arma::Col<long long>& layout) {
  return "top " + std::to_string(layout(0)) + ", bottom " + std::to_string(layout(2)) + ", left " +
         std::to_string(layout(4)) + ", right " + std::to_string(layout(6));
}

// A training record and its true layout's features.
struct Sample {
  // The record is not owned, so the records must outlive the training.
  const Record* record;
  Vector truthFeatures;
};

// dlib's structural SVM over the records. dlib's own threaded problem adds
// the oracles' results in whichever order the threads finish, so that the
// last bits of the weights would vary from run to run; here the oracles run
// on dlib's thread pool and their results are added in record order.
class LayoutSvmProblem : public dlib::structural_svm_problem<Vector> {
public:
  LayoutSvmProblem(std::vector<Sample> samples, const TrainOptions& options)
      : samples_(std::move(samples)), options_(options), pool_(options.threads > 1 ? options.threads : 0) {
    set_c(options.C);
    set_epsilon(options.epsilon);
    set_max_iterations(options.maxIterations);
  }

  long get_num_dimensions() const override { return static_cast<long>(kFeatureCount); }
  long get_num_samples() const override { return static_cast<long>(samples_.size()); }

  void get_truth_joint_feature_vector(long idx, Vector& psi) const override {
    psi = samples_[static_cast<std::size_t>(idx)].truthFeatures;
  }

  // This counter is atomic because the oracles of one round run concurrently.
  void separation_oracle(long idx, const Vector& w, double& loss, Vector& psi) const override {
    const Separation found = mostViolatedLayout(*samples_[static_cast<std::size_t>(idx)].record, toArma(w));
    ++oracleCalls_;
    psi = toDlib(found.features);
    // The loss here is relative to the truth's own loss, so the truth itself scores 0.
    loss = found.loss;
  }

  std::size_t OracleCalls() const { return oracleCalls_; }
  double OracleSeconds() const { return oracleSeconds_; }
  const TrainProgress& Last() const { return last_; }

private:
  void call_separation_oracle_on_all_samples(const Vector& w, Vector& subgradient, double& totalLoss) const override {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t n = samples_.size();
    // Each record writes only its own slot, so the threads share no written state and the sums
    // below do not depend on which thread finishes first.
    std::vector<double> losses(n, 0.0);
    std::vector<Vector> psis(n);
    std::vector<std::string> failures(n);
    dlib::parallel_for(pool_, 0, static_cast<long>(n), [&](long i) {
      const auto k = static_cast<std::size_t>(i);
      try {
        separation_oracle_cached(i, w, losses[k], psis[k]);
      } catch (const std::exception& e) {
        // A failure is stored rather than thrown, so every task finishes before anything
        // propagates.
        failures[k] = e.what();
      }
    });
    // The lowest failing record in record order is reported, whatever the thread timing.
    for (std::size_t k = 0; k < n; ++k) {
      if (!failures[k].empty()) {
        throw std::runtime_error("trainWeights: record " + std::to_string(k + 1) + ": " + failures[k]);
      }
    }
    for (std::size_t k = 0; k < n; ++k) {
      // These add to whatever totalLoss and subgradient already hold, in record order, which keeps
      // the weights bit for bit the same across thread counts.
      totalLoss += losses[k];
      subgradient += psis[k];
    }
    oracleSeconds_ += secondsSince(start);
  }

  // dlib's stopping rule (structural_svm_problem::optimization_status, which
  // is private there) with its verbose print replaced by the progress
  // callback.
  bool optimization_status(double objective, double /*objectiveGap*/, double risk, double riskGap,
                           unsigned long /*planes*/, unsigned long iteration) const override {
    // The progress is recorded and reported before the stop checks, so the callback also sees the
    // final iteration.
    last_ = TrainProgress{iteration, objective, risk, riskGap, oracleCalls_};
    if (options_.progress) options_.progress(last_);
    if (iteration >= max_iterations) return true;
    saved_current_risk_gap = riskGap;
    // Once converged, training stops when the gap is under cache_based_eps, scaled by the risk
    // when the risk exceeds 1, or when the gap is exactly 0.
    if (converged) return riskGap < std::max(cache_based_eps, cache_based_eps * risk) || riskGap == 0;
    if (riskGap < eps) {
      // A round below epsilon counts as final only when it came from real oracle calls, that is
      // when the cache was skipped or there is no cache.
      if (skip_cache || max_cache_size == 0) {
        converged = true;
        skip_cache = false;
        return riskGap < std::max(cache_based_eps, cache_based_eps * risk) || riskGap == 0;
      }
      // Only a round of real oracle calls may end the training: after two
      // rounds below epsilon from the cache, the next one skips it.
      if (++count_below_eps > 1) {
        skip_cache = true;
        count_below_eps = 0;
      }
    } else {
      // A gap at or above epsilon resets the count and lets the cache be used again.
      count_below_eps = 0;
      skip_cache = false;
    }
    return false;
  }

  std::vector<Sample> samples_;
  const TrainOptions& options_;
  mutable dlib::thread_pool pool_;
  mutable std::atomic<std::size_t> oracleCalls_{0};
  mutable double oracleSeconds_ = 0.0;
  mutable TrainProgress last_;
};

bool finitePositive(double x) { return std::isfinite(x) && x > 0; }

}  // namespace

std::optional<std::string> trainingProblem(const Record& record) {
  if (!record.truth) return std::string("no truth: a training record needs its true layout");
  const arma::Col<long long>& truth = *record.truth;
  const arma::Col<long long>& space = readOnly(record.feat).GetInitialTblr();
  for (arma::uword i = 0; i < 8; ++i) {
    // Pair i / 2 of the space bounds both entries of that pair in the truth: for i = 3 the bounds
    // are space(2) and space(3).
    if (truth(i) < space(i / 2 * 2) || truth(i) > space(i / 2 * 2 + 1)) {
      return "the true layout (" + layoutWords(truth) + ") lies outside the search space";
    }
  }
  // NaN or infinite features or loss would poison the solver's sums, so the record is rejected
  // here.
  if (!arma::is_finite(layoutFeatures(record.feat, truth)) || !std::isfinite(layoutLoss(record.feat, truth))) {
    return std::string("the true layout's potentials or loss are not finite (an empty table)");
  }
  if (signDependent(record.feat, truth)) {
    return "the true layout (" + layoutWords(truth) + ") has potentials that depend on the weights' signs";
  }
  return std::nullopt;
}

Separation mostViolatedLayout(const Record& record, const arma::vec& w) {
  Weights weights = weightsFromVector(w);
  // With the loss switched on, the search maximises loss plus score, which is the margin-rescaled
  // oracle.
  weights.useLoss = true;
  const SearchResult found = BestFirstSearch(record.feat, weights).Run();
  if (signDependent(record.feat, found.layout)) {
    throw std::runtime_error("the layout " + layoutWords(found.layout) +
                             " has potentials that depend on the weights' signs, which no feature vector reproduces");
  }
  return Separation{found.layout, layoutFeatures(record.feat, found.layout),
                    layoutLoss(record.feat, found.layout) - layoutLoss(record.feat, *record.truth)};
}

void checkTrainOptions(const TrainOptions& options) {
  // %g, not std::to_string: -1e-20 is not "-0.000000".
  auto text = [](double value) {
    char word[32];
    std::snprintf(word, sizeof word, "%g", value);
    return std::string(word);
  };
  // NaN fails this check too, because isfinite is false for it.
  if (!finitePositive(options.C)) {
    throw std::invalid_argument("trainWeights: C must be finite and positive, got " + text(options.C));
  }
  if (!finitePositive(options.epsilon)) {
    throw std::invalid_argument("trainWeights: epsilon must be finite and positive, got " + text(options.epsilon));
  }
  if (options.threads == 0) throw std::invalid_argument("trainWeights: at least 1 thread is needed");
}

TrainResult trainWeights(const std::vector<const Record*>& records, const TrainOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  if (records.empty()) throw std::invalid_argument("trainWeights: no training records");
  checkTrainOptions(options);
  std::vector<Sample> samples;
  // Every record is checked and its truth features computed before any solving, so bad input fails
  // before the first iteration.
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& record = *records[i];
    validateSearchSpace(record.feat, "trainWeights");
    if (const std::optional<std::string> problem = trainingProblem(record)) {
      throw std::invalid_argument("trainWeights: record " + std::to_string(i + 1) + ": " + *problem);
    }
    samples.push_back(Sample{&record, toDlib(layoutFeatures(record.feat, *record.truth))});
  }
  LayoutSvmProblem problem(std::move(samples), options);
  // The solver starts from all-zero weights.
  Vector w = dlib::zeros_matrix<double>(static_cast<long>(kFeatureCount), 1);
  dlib::oca solver;
  const double objective = solver(problem, w);
  const arma::vec learned = toArma(w);
  if (!learned.is_finite()) throw std::runtime_error("trainWeights: the solver ended with weights that are not finite");
  TrainResult result;
  result.weights = weightsFromVector(learned);
  // These read the last progress the solver reported, which stays at its zero defaults if it
  // reported none.
  result.iterations = problem.Last().iteration;
  result.objective = objective;
  result.risk = problem.Last().risk;
  result.oracleCalls = problem.OracleCalls();
  result.oracleSeconds = problem.OracleSeconds();
  result.seconds = secondsSince(start);
  return result;
}

}  // namespace fieldpot
