// Training the weights, as fieldsearch train runs it: learn/Training.h's
// plan, with the records checked here first under the names the caller gave.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "record/Record.h"
#include "learn/Training.h"
#include "learn/TrainingJson.h"
#include "python/Bindings.h"
#include "python/Errors.h"
#include "python/Json.h"

namespace fieldpot {

namespace {

// Builds the hook runTraining calls at each iteration; with no callback and off the main thread it
// returns an empty watch, since there is then neither a signal to check nor a report to make.
TrainingWatch watchOf(const py::object& progress) {
  TrainingWatch watch;
  // Training runs without the GIL; in the main thread, where Python handles
  // signals, each iteration takes it to see whether Ctrl-C was pressed.
  const py::module_ threading = py::module_::import("threading");
  // Python runs signal handlers only in the main thread, so checking for Ctrl-C is worth the GIL
  // only there.
  const bool mainThread = threading.attr("current_thread")().is(threading.attr("main_thread")());
  if (progress.is_none() && !mainThread) return watch;
  // The hook runs while trainOf has released the GIL, so it must take it back before touching
  // Python; a pending signal is thrown from here as error_already_set.
  watch.progress = [progress, mainThread](const TrainingStage& stage, const TrainProgress& p) {
    py::gil_scoped_acquire acquire;
    if (mainThread && PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (progress.is_none()) return;
    // C and fold come from the stage being trained, the other keys from the current iteration's
    // progress.
    py::dict d;
    d["C"] = stage.C;
    d["fold"] = stage.fold;
    d["iteration"] = p.iteration;
    d["objective"] = p.objective;
    d["risk"] = p.risk;
    d["gap"] = p.gap;
    d["oracleCalls"] = p.oracleCalls;
    progress(d);
  };
  return watch;
}

// Checks every argument and record before any training starts, so a bad input fails at once with a
// ValueError naming it; then trains without the GIL and returns the training's JSON as a dict,
// with the weights added.
py::dict trainOf(const std::vector<std::shared_ptr<Record>>& given, const std::vector<std::string>& names,
                 const std::optional<double>& C, const std::optional<long long>& folds,
                 const std::optional<std::vector<double>>& grid, long long threads, double epsilon,
                 const py::object& progress) {
  // Names pair with records by index; names[i] below relies on the sizes being equal.
  if (names.size() != given.size()) {
    throw py::value_error("names: " + std::to_string(names.size()) + " for " + std::to_string(given.size()) +
                          " records");
  }
  TrainingPlan plan;
  // As fieldsearch train's options: C is given or chosen, never both, and a
  // grid is for choosing.
  if (C && folds) throw py::value_error("train: C and folds exclude each other: give C, or folds to choose it");
  if (grid && !folds) throw py::value_error("train: C_grid needs folds");
  // A negative count would wrap to a huge size_t in the cast below.
  if (folds && *folds < 0) {
    throw py::value_error("folds: expected a whole number, 2 or more, got " + std::to_string(*folds));
  }
  // The cast to unsigned below relies on this range.
  if (threads < 1 || threads > 256) {
    throw py::value_error("threads: expected a whole number from 1 to 256, got " + std::to_string(threads));
  }
  // Options left unset keep the plan's defaults, the values bindTraining publishes in
  // _TRAINING_DEFAULTS.
  if (C) plan.C = *C;
  if (folds) plan.folds = static_cast<std::size_t>(*folds);
  if (grid) plan.grid = *grid;
  plan.threads = static_cast<unsigned>(threads);
  plan.epsilon = epsilon;
  std::vector<const Record*> records;
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (!given[i]) throw py::value_error("records: entry " + std::to_string(i) + " is None");
    // Each record is judged against the finished plan, so the plan is filled in first; the refusal
    // is prefixed with the caller's name for that record, as "<name>: <problem>".
    if (const std::optional<std::string> problem = trainingSetProblem(*given[i], plan)) {
      throw py::value_error(names[i] + ": " + *problem);
    }
    // These raw pointers stay valid because `given` holds the shared_ptrs until trainOf returns.
    records.push_back(given[i].get());
  }
  // Built while the GIL is still held, because watchOf imports a module and inspects threads.
  const TrainingWatch watch = watchOf(progress);
  // Declared outside the release scope so that the result outlives it.
  std::optional<Training> training;
  {
    // Other Python threads run during training; the GIL is held again once the block ends, before
    // any dict is built.
    py::gil_scoped_release release;
    training = runTraining(records, plan, watch);
  }
  py::dict result(pythonOf(trainingJson(*training, records.size())));
  // The trained weights go in under "weights", beside the JSON summary.
  result["weights"] = training->result.weights;
  return result;
}

}  // namespace

// A default-constructed plan, used only to publish its defaults below.
void bindTraining(py::module_& module) {
  const TrainingPlan plan;
  module.def(
      "_train",
      [](const std::vector<std::shared_ptr<Record>>& records, const std::vector<std::string>& names,
         const std::optional<double>& C, const std::optional<long long>& folds,
         const std::optional<std::vector<double>>& C_grid, long long threads, double epsilon,
         const py::object& progress) {
        // Every exception, whether a refusal above or a signal raised by the progress hook, is
        // handed to raiseAsPython as an input error.
        try {
          return trainOf(records, names, C, folds, C_grid, threads, epsilon, progress);
        } catch (...) {
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::arg("records"), py::arg("names"), py::kw_only(), py::arg("C"), py::arg("folds"), py::arg("C_grid"),
      py::arg("threads"), py::arg("epsilon"), py::arg("progress"),
      "train() on loaded records, each named in `names` for its refusals; use fieldpot.train.");
  // fieldsearch train's defaults, for train()'s signature.
  py::dict defaults;
  // Folds has no entry here; only these four defaults are published.
  defaults["C"] = plan.C;
  defaults["C_grid"] = plan.grid;
  defaults["threads"] = plan.threads;
  defaults["epsilon"] = plan.epsilon;
  module.attr("_TRAINING_DEFAULTS") = defaults;
}

}  // namespace fieldpot
