/*
 * Runs a manifest's items across a pool of threads and appends one JSON result line per item to a
 * results file. Each item either builds a record from a label image, searches a record, or
 * evaluates one. runBatch reads the manifest, takes back the lines of an earlier run through
 * ResultsLock and resumeResults, and keeps only its shard's items that have no line yet; workers
 * claim those items through an atomic counter. itemLine turns anything an item throws into an
 * "error" field, so one bad item does not end the batch, while a failed write stops every worker
 * and is rethrown after they join. mergeResults joins the results files of separate shards into
 * one file in manifest order.
 */
#include "batch/Batch.h"

#include <hdf5.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "batch/Manifest.h"
#include "batch/ResultsFile.h"
#include "eval/Evaluate.h"
#include "eval/ResultJson.h"
#include "files/AtomicWrite.h"
#include "featio/RecordFile.h"
#include "images/FrameImage.h"
#include "images/FrameRecord.h"
#include "images/FrameRequest.h"
#include "images/HomographyFile.h"
#include "images/PngImage.h"
#include "refine/RecordSearch.h"
#include "search/BestFirstSearch.h"
#include "search/WeightsFile.h"

namespace fieldpot {

namespace {

// Caps how many item errors the summary lists, and how many missing indices a merge error names.
constexpr std::size_t kErrorsShown = 3;

// An HDF5 built without its thread-safe option must see one thread at a time;
// Debian's is thread-safe and locks within, so no lock is added over it.
std::mutex hdf5Mutex;

// The thread-safety check runs once and is cached in a function-local static. A thread-safe
// library gets an empty lock that owns nothing; otherwise, or if the query fails, the caller holds
// hdf5Mutex.
std::unique_lock<std::mutex> hdf5Lock() {
  static const bool threadSafe = [] {
    hbool_t safe = 0;
    return H5is_library_threadsafe(&safe) >= 0 && safe > 0;
  }();
  return threadSafe ? std::unique_lock<std::mutex>() : std::unique_lock<std::mutex>(hdf5Mutex);
}

// A manifest's relative paths are taken from the manifest's folder, so that
// a manifest moves with its data and works from any directory.
std::string resolve(const std::filesystem::path& base, const std::string& path) {
  const std::filesystem::path p(path);
  // lexically_normal folds "." and ".." without touching the disk; for example, base "data" with
  // "../x.h5" gives "x.h5".
  return p.is_absolute() ? path : (base / p).lexically_normal().string();
}

// A manifest item's object, read key by key with the key named in errors.
struct Item {
  // Holds a reference, so an Item must not outlive the JSON value it reads.
  const nlohmann::json& json;

  bool Has(const char* key) const { return json.contains(key); }

  // json.at throws when the key is absent, so callers check Has first wherever they want a
  // "missing" message. An empty string is rejected here.
  std::string Text(const char* key) const {
    const nlohmann::json& value = json.at(key);
    if (!value.is_string() || value.get<std::string>().empty()) {
      throw std::invalid_argument(std::string("\"") + key + "\": expected a path, a non-empty string");
    }
    return value.get<std::string>();
  }

  // An absent flag reads as false, but a present one must be a real boolean, so "yes" or 1 is an
  // error.
  bool Flag(const char* key) const {
    if (!Has(key)) return false;
    if (!json.at(key).is_boolean()) throw std::invalid_argument(std::string("\"") + key + "\": expected true or false");
    return json.at(key).get<bool>();
  }

  // An absent key returns the fallback unchecked; a present one must lie in low..high inclusive.
  // For example, "margin": -1 with low 0 throws.
  double Number(const char* key, double fallback, double low, double high) const {
    if (!Has(key)) return fallback;
    const nlohmann::json& value = json.at(key);
    if (!value.is_number() || value.get<double>() < low || value.get<double>() > high) {
      char text[128];
      std::snprintf(text, sizeof text, "\"%s\": expected a number in %g..%g", key, low, high);
      throw std::invalid_argument(text);
    }
    return value.get<double>();
  }

  std::optional<arma::vec2> Point(const char* key) const {
    if (!Has(key)) return std::nullopt;
    const nlohmann::json& value = json.at(key);
    if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) {
      throw std::invalid_argument(std::string("\"") + key + "\": expected [x, y], two numbers");
    }
    return arma::vec2{value[0].get<double>(), value[1].get<double>()};
  }

  // Any key outside known fails the item, so a misspelt key such as "vp_1" is an error rather than
  // silently ignored.
  void CheckKeys(std::initializer_list<const char*> known) const {
    for (const auto& entry : json.items()) {
      bool found = false;
      for (const char* key : known) found = found || entry.key() == key;
      if (!found) throw std::invalid_argument("unknown key \"" + entry.key() + "\"");
    }
  }
};

// The record an item names: "record" of a build item is the file it writes.
nlohmann::json recordOfItem(BatchCommand command, const ManifestItem& item) {
  // For run and evaluate, a bare string item is the record path itself. A build item names its
  // record by "output". Anything else gives null, which the result line then shows as its
  // "record".
  const nlohmann::json& value = item.value;
  if (command != BatchCommand::kBuild && value.is_string()) return value;
  const char* key = command == BatchCommand::kBuild ? "output" : "record";
  if (value.is_object() && value.contains(key) && value.at(key).is_string()) return value.at(key);
  return nullptr;
}

nlohmann::json buildItem(const Item& item, const std::filesystem::path& base) {
  // Keys are checked first, then presence, then values, so an unknown key is reported before a
  // missing one.
  item.CheckKeys({"labels", "frame", "homography", "inverse", "yards", "vp1", "vp2", "rays", "margin", "output"});
  if (!item.Has("labels")) throw std::invalid_argument("\"labels\": missing (the label image)");
  if (!item.Has("output")) throw std::invalid_argument("\"output\": missing (the record file to write)");
  const std::string labels = resolve(base, item.Text("labels"));
  const std::string output = resolve(base, item.Text("output"));
  FrameRequest request;
  request.firstVp = item.Point("vp1");
  request.secondVp = item.Point("vp2");
  FrameWording wording{"\"vp1\"", "\"vp2\"", "\"rays\"", "\"margin\"", "frame", nullptr};
  checkFrameRequest(request, wording);  // before the numbers' checks, as a manifest's items always were
  const double rays = item.Number("rays", static_cast<double>(request.rays), kMinRays, kMaxRays);
  // The range is checked first, then wholeness, so 12.5 fails here even when it lies within
  // kMinRays..kMaxRays.
  if (rays != std::floor(rays)) throw std::invalid_argument("\"rays\": expected a whole number");
  request.rays = static_cast<long long>(rays);
  request.margin = item.Number("margin", request.margin, 0.0, kMaxMargin);
  request.convention = HomographyConvention{item.Flag("inverse"), item.Flag("yards")};
  request.labels = readPngSamples(labels);
  if (item.Has("frame")) {
    const std::string framePath = resolve(base, item.Text("frame"));
    // From here on, build errors name the frame by its path.
    wording.frame = "frame " + framePath;
    request.frame = readFrameImage(framePath);
  }
  if (item.Has("homography")) request.homography = readHomographyNumbers(resolve(base, item.Text("homography")));
  // The record is built without the HDF5 lock, so builds on several threads run at once; only the
  // write below is serialised.
  const Record record = buildFrameRecord(request, wording);
  {
    const std::unique_lock<std::mutex> lock = hdf5Lock();
    writeRecordAtomically(output, record);
  }
  return frameRecordJson(record);
}

std::string recordPath(const ManifestItem& item, const std::filesystem::path& base) {
  if (item.value.is_string()) {
    // An empty string is rejected before it can be resolved against the manifest's folder.
    if (item.value.get<std::string>().empty()) throw std::invalid_argument("expected a record path, got \"\"");
    return resolve(base, item.value.get<std::string>());
  }
  const Item object{item.value};
  object.CheckKeys({"record"});
  if (!object.Has("record")) throw std::invalid_argument("\"record\": missing (the record file)");
  return resolve(base, object.Text("record"));
}

// The lock covers only the load; searching and evaluating the record run unlocked.
Record loadLocked(const std::string& path, const MemoryLimit& memory) {
  const std::unique_lock<std::mutex> lock = hdf5Lock();
  return loadRecord(path, memory);
}

// What one item gives; throws what makes it fail.
nlohmann::json workOn(const ItemWork& work, const ManifestItem& item) {
  const BatchCommand command = work.command;
  const std::filesystem::path& base = work.base;
  const Weights& weights = work.weights;
  // A problem found while reading the manifest fails the item before its value is looked at.
  if (!item.problem.empty()) throw std::invalid_argument(item.problem);
  const bool object = item.value.is_object();
  if (command == BatchCommand::kBuild) {
    if (!object) throw std::invalid_argument("expected a JSON object with \"labels\" and \"output\"");
    return buildItem(Item{item.value}, base);
  }
  if (!object && !item.value.is_string()) {
    throw std::invalid_argument("expected a record path or a JSON object with \"record\"");
  }
  const std::string path = recordPath(item, base);
  const Record record = loadLocked(path, work.memory);
  if (command == BatchCommand::kRun) {
    RecordSearch search = searchRecord(record, weights);
    // Refinement, when asked for, adjusts the search result before it is turned into JSON.
    if (work.refine) fitAnswer(record, search);
    return searchJson(record, search, weights);
  }
  // The check runs before evaluation so that the error names the record's path.
  if (const std::optional<std::string> problem = evaluationProblem(record)) {
    throw std::invalid_argument(path + ": cannot evaluate: " + *problem);
  }
  // recordPath has already required a non-empty string here, whether the item is a bare path or an
  // object's "record", so get<std::string> cannot meet null.
  return evaluationJson(recordOfItem(command, item).get<std::string>(),
                        evaluateRecord(record, weights, {}, work.refine));
}

}  // namespace

// The index and record are set before the work runs, so a failed line still says which item it
// was. bad_alloc is caught ahead of std::exception to give a fixed message.
nlohmann::json itemLine(const ItemWork& work, std::size_t index, const ManifestItem& item) {
  nlohmann::json line;
  line["index"] = index;
  line["record"] = recordOfItem(work.command, item);
  try {
    line["result"] = workOn(work, item);
  } catch (const std::bad_alloc&) {
    line["error"] = "out of memory";
  } catch (const std::exception& e) {
    line["error"] = e.what();
  } catch (...) {
    line["error"] = "an unknown error";
  }
  return line;
}

BatchSummary runBatch(const BatchOptions& options, const std::function<void(const BatchProgress&)>& progress) {
  const std::vector<ManifestItem> items = readManifest(options.manifest);
  const std::filesystem::path base = std::filesystem::path(options.manifest).parent_path();
  // With no weights file, searchWeights is given nullopt.
  const Weights weights = searchWeights(
      options.weightsFile.empty() ? std::nullopt : std::optional<Weights>(readWeightsFile(options.weightsFile)), false);
  // A folder is rejected before ResultsLock touches the path.
  if (std::filesystem::is_directory(options.output)) {
    throw std::runtime_error(options.output + ": a folder, not a results file");
  }
  ResultsLock lock(options.output);
  const ResumedResults resumed =
      resumeResults(lock, options.manifest, items.size(), options.shard, options.retryFailed);
  const ResultLines& earlier = resumed.earlier;
  BatchSummary summary;
  summary.cutTornLine = earlier.torn;
  summary.failedEarlier = resumed.failedEarlier;
  summary.retried = resumed.retried;
  const ItemWork work{options.command, base, weights, options.memory, options.refine};
  std::vector<std::size_t> todo;
  // A shard takes items k, k+n, k+2n and so on; for example, n=3 and k=1 over 7 items takes 1 and
  // 4. Items that already have a line count as earlier and are not run again.
  for (std::size_t i = options.shard.k; i < items.size(); i += options.shard.n) {
    ++summary.counts.items;
    if (earlier.lines.count(i) > 0) {
      ++summary.counts.earlier;
    } else {
      todo.push_back(i);
    }
  }
  // The writer is given the byte length of the earlier complete lines, the point that new lines
  // follow.
  ResultsWriter writer(options.output, earlier.completeBytes);

  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;  // the summary, the fatal error, progress
  std::exception_ptr fatal;
  auto worker = [&]() {
    // Each slot t is claimed by exactly one thread through the fetch-add. Once stop is set,
    // workers take no new item, but an item already running finishes.
    for (std::size_t t = next++; t < todo.size() && !stop; t = next++) {
      const std::size_t index = todo[t];
      const nlohmann::json line = itemLine(work, index, items[index]);
      try {
        // Append is called without the batch mutex held.
        writer.Append(line);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        // Only the first write error is kept; later ones are dropped.
        if (!fatal) fatal = std::current_exception();
        stop = true;
        return;
      }
      std::lock_guard<std::mutex> lock(mutex);
      if (isFailure(line)) {
        ++summary.counts.failed;
        if (summary.firstErrors.size() < kErrorsShown) {
          summary.firstErrors.push_back("item " + std::to_string(index) + ": " + line.at("error").get<std::string>());
        }
      } else {
        ++summary.counts.done;
      }
      // Elapsed seconds are refreshed on each item, so every progress call carries the current
      // time.
      summary.counts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (progress) progress(summary.counts);
    }
  };
  // Threads are clamped to between 1 and the number of items to do. For example, 8 threads over 3
  // items gives 3, and 0 items gives 1, whose loop ends at once.
  const unsigned threads = std::max(1u, std::min<unsigned>(options.threads, static_cast<unsigned>(todo.size())));
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back(worker);
  // The calling thread works too, so pool holds threads minus one.
  worker();
  for (std::thread& thread : pool) thread.join();
  // The error is rethrown only after every thread has joined, since the workers use this
  // function's locals by reference.
  if (fatal) std::rethrow_exception(fatal);
  summary.counts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return summary;
}

MergeSummary mergeResults(const std::string& manifest, const std::vector<std::string>& parts,
                          const std::string& output) {
  const std::size_t count = readManifest(manifest).size();
  std::vector<std::string> lines(count);
  // Each entry points at the part's name in parts, which stays put during the loop, so a duplicate
  // can name both files.
  std::vector<const std::string*> from(count, nullptr);
  MergeSummary summary;
  summary.items = count;
  for (const std::string& part : parts) {
    ResultLines results = readResults(part, ResultsKept::kText);
    summary.failed += results.failed;
    for (auto& [index, line] : results.texts) {
      // An index past the manifest's count means the part came from another manifest or a changed
      // one.
      if (index >= count) {
        throw std::runtime_error(part + ": holds item " + std::to_string(index) + ", past the " +
                                 std::to_string(count) + " items of " + manifest);
      }
      if (from[index]) {
        throw std::runtime_error("item " + std::to_string(index) + " is in both " + *from[index] + " and " + part);
      }
      lines[index] = std::move(line);
      from[index] = &part;
    }
  }
  std::string missing;
  std::size_t missingCount = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (from[i]) continue;
    // Only the first three missing indices are named; for example, missing 2, 5, 9 and 11 gives "4
    // of the ... (items 2, 5, 9, ...)".
    if (++missingCount <= kErrorsShown) missing += (missingCount > 1 ? ", " : "") + std::to_string(i);
  }
  if (missingCount > 0) {
    throw std::runtime_error(std::to_string(missingCount) + " of the " + std::to_string(count) + " items of " +
                             manifest + " have no result line (items " + missing +
                             (missingCount > kErrorsShown ? ", ..." : "") + "): run their shards again");
  }
  // The output is written only after every item has a line. The lines go in manifest order,
  // whatever the parts' order.
  writeAtomically(output, [&](std::FILE* file) {
    for (const std::string& line : lines) {
      std::fwrite(line.data(), 1, line.size(), file);
      std::fputc('\n', file);
    }
    return std::string();
  });
  return summary;
}

}  // namespace fieldpot
