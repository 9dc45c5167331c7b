// Batches for Python: batch/'s manifest, per-item work and results files, so
// that fieldpot.dask only chunks a manifest and submits the chunks; what an
// item gives and how a results file is resumed are fieldsearch batch's own.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "batch/Batch.h"
#include "batch/Manifest.h"
#include "batch/ResultsFile.h"
#include "python/Bindings.h"
#include "python/Errors.h"
#include "search/Weights.h"

namespace fieldpot {

namespace {

// Maps the Python word to the batch command by exact match, so "Build" or "" raises ValueError
// quoting what was given.
BatchCommand commandNamed(const std::string& name) {
  if (name == "build") return BatchCommand::kBuild;
  if (name == "run") return BatchCommand::kRun;
  if (name == "eval") return BatchCommand::kEval;
  throw py::value_error("command: expected build, run or eval, got '" + name + "'");
}

// Dumps the JSON on one line (indent -1), keeping non-ASCII characters as UTF-8 (ensure_ascii
// false). Invalid UTF-8 in a string is replaced instead of throwing, so the text can always become
// a Python str.
std::string lineText(const nlohmann::json& line) {
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A results file held for one batch: its lock, the lines it had, and a
// writer for the new ones. close() (or leaving a with block) lets it go.
class BatchResults {
public:
  // The lock is taken in the initializer, before anything is read, so the resume sees a file no
  // other batch writes. A failure to lock leaves this constructor before the try block and reaches
  // the binding's init wrapper.
  BatchResults(const std::string& path, const std::string& manifest, std::size_t items, bool retryFailed)
      : lock_(std::make_unique<ResultsLock>(path)) {
    try {
      resumed_ = resumeResults(*lock_, manifest, items, Shard{}, retryFailed);
    } catch (...) {
      // The lock is released explicitly before the resume's error is converted. These errors are
      // worded as input (ValueError for a runtime_error), and the error_already_set that
      // raiseAsPython throws passes the init wrapper unchanged.
      lock_.reset();
      raiseAsPython(ErrorOrigin::kInput);
    }
    // The writer gets the byte length of the complete earlier lines, so new lines follow the kept
    // ones and not a cut torn tail.
    writer_ = std::make_unique<ResultsWriter>(path, resumed_.earlier.completeBytes);
  }

  py::dict Lines() const {
    py::dict lines;
    // Keys are Python ints of the item index. Each value is the kept JSON re-dumped by lineText,
    // not the file's own bytes.
    for (const auto& [index, line] : resumed_.earlier.lines) lines[py::int_(index)] = py::str(lineText(line));
    return lines;
  }

  void Append(const std::string& text) {
    // Close nulls the writer, so any later append raises ValueError instead of writing to a
    // released file.
    if (!writer_) throw py::value_error("the results file is closed");
    // The text is parsed before anything is written, so text that is not JSON writes nothing.
    const nlohmann::json line = nlohmann::json::parse(text);
    writer_->Append(line);
  }

  // The writer goes before the lock, so the file stays locked for as long as a writer holds it.
  // Calling Close twice is harmless because resetting a null pointer does nothing.
  void Close() {
    writer_.reset();
    lock_.reset();
  }

  const ResumedResults& Resumed() const { return resumed_; }

private:
  // Null after Close or after a failed resume.
  std::unique_ptr<ResultsLock> lock_;
  // Filled once by the constructor; Lines and the Python properties only read it.
  ResumedResults resumed_;
  // Null until the resume succeeds, and again after Close.
  std::unique_ptr<ResultsWriter> writer_;
};

}  // namespace

void bindBatch(py::module_& module) {
  module.def(
      "read_manifest_lines",
      [](const std::filesystem::path& path) {
        try {
          return readManifestLines(path.string());
        } catch (const ManifestUnreadable& e) {
          // Python's OSError tells the system's reason, as open() does.
          PyErr_SetString(PyExc_OSError, (std::string(e.what()) + ": " + e.reason()).c_str());
          // pybind11 picks up the OSError just set and passes it to Python as it is.
          throw py::error_already_set();
        } catch (...) {
          // Every other failure, such as an empty manifest, is worded as input, so a
          // std::runtime_error becomes ValueError here, not OSError.
          raiseAsPython(ErrorOrigin::kInput);
        }
      },
      py::arg("path"), R"doc(
The lines of a batch manifest (docs/scale.md), as fieldsearch batch reads
them: line n is item n - 1. Raises OSError "<path>: cannot read the manifest:
<reason>" and ValueError "<path>: the manifest is empty".)doc");

  module.def(
      "batch_item_line",
      [](const std::string& command, std::size_t index, const std::string& text, const std::filesystem::path& base,
         const Weights* weights, double maxMemoryGb) {
        ItemWork work;
        work.command = commandNamed(command);
        work.base = base;
        // None takes the field weights; a given Weights is copied into the work by the assignment.
        work.weights = weights != nullptr ? *weights : fieldWeights();
        try {
          // The limit is checked while the GIL is still held, as raiseAsPython requires.
          work.memory = memoryLimit(maxMemoryGb, "max_memory_gb");
        } catch (...) {
          raiseAsPython(ErrorOrigin::kInput);
        }
        py::gil_scoped_release release;
        return lineText(itemLine(work, index, manifestItemOf(text, index + 1)));
      },
      py::arg("command"), py::arg("index"), py::arg("text"), py::arg("base"), py::arg("weights") = nullptr,
      py::arg("max_memory_gb") = kDefaultMaxMemoryGb, R"doc(
The result line, as JSON text, that fieldsearch batch writes for manifest
item `index` (0-based) whose line is `text`: {"index": i, "record": path,
"result": {...}} or {"index": i, "record": path, "error": "..."}. command:
"build", "run" or "eval"; base: the manifest's folder, where relative paths
start; weights: a Weights (None: the field weights); max_memory_gb: records
that would need more are refused in their line, as --max-memory does. An
item's failure is its error line: nothing is raised for it.)doc");

  py::class_<BatchResults>(module, "BatchResults", R"doc(
A results file of fieldsearch batch held to resume a batch: the lock that
fieldsearch batch takes too (one writer a file), the complete lines it holds,
and the appending of new ones. A torn last line (from a killed writer) is cut
away; with retry_failed the error lines are dropped first. Raises OSError
"<path>: another batch is writing it (the file is locked)" and ValueError for
lines that are no results or are of items past the manifest's `items`. Use it
in a with block, or close() it.)doc")
      .def(py::init([](const std::filesystem::path& path, const std::filesystem::path& manifest, std::size_t items,
                       bool retryFailed) {
             try {
               return std::make_unique<BatchResults>(path.string(), manifest.string(), items, retryFailed);
             } catch (const py::error_already_set&) {
               // Errors already in Python form, such as a resume error raised in the constructor,
               // pass unchanged. Anything else, such as a failed lock, is worded as a file error:
               // OSError for a std::runtime_error.
               throw;
             } catch (...) {
               raiseAsPython(ErrorOrigin::kFile);
             }
           }),
           py::arg("path"), py::arg("manifest"), py::arg("items"), py::arg("retry_failed") = false)
      .def("lines", &BatchResults::Lines, "The complete lines it held, as JSON text, by item index.")
      .def_property_readonly("retried", [](const BatchResults& r) { return r.Resumed().retried; },
                             "Error lines dropped (retry_failed) to work their items again.")
      .def_property_readonly("cut_torn_line", [](const BatchResults& r) { return r.Resumed().earlier.torn; },
                             "Whether a torn last line was cut away.")
      .def(
          "append",
          [](BatchResults& results, const std::string& text) {
            // Append errors are worded as file errors. The ValueError for a closed file is already
            // a Python error and is rethrown as it is.
            try {
              results.Append(text);
            } catch (const py::error_already_set&) {
              throw;
            } catch (...) {
              raiseAsPython(ErrorOrigin::kFile);
            }
          },
          py::arg("line"), "Appends a result line (JSON text, as batch_item_line gives it) in one write.")
      .def("close", &BatchResults::Close, "Lets the file and its lock go.")
      .def("__enter__", [](BatchResults& results) -> BatchResults& { return results; },
           py::return_value_policy::reference)
      .def("__exit__", [](BatchResults& results, const py::args&) { results.Close(); });
}

}  // namespace fieldpot
