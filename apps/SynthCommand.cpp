// fieldsearch synth (apps/Commands.h).
#include "apps/Commands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "apps/Files.h"
#include "apps/OptionChecks.h"
#include "apps/SceneArgs.h"
#include "apps/StatusLine.h"
#include "apps/Texts.h"
#include "featio/RecordFile.h"
#include "fieldpot/ReadOnly.h"
#include "scene/SceneRequest.h"

namespace fieldpot {

namespace {

// The values of synth's options, as parsed.
struct SynthArgs {
  // Scene options shared with demo, plus -o, which names a record file or, with --count, the set's
  // folder.
  SceneArgs scene;
  std::string output;
  long long count = 0;
  // Only the count() of this pointer decides between one file and a set; `count` is read only when
  // it is non-zero.
  CLI::Option* countOption = nullptr;  // given: a set of records
} parsed;

// One record file, as synth has always written it.
int runSynthFile(const SceneArgs& sceneArgs, const std::string& output) {
  // The output is checked before the scene is rendered, so a bad path fails before the work.
  checkWritable(output, "--output");
  const Record record = sceneRecord(sceneRequestOf(sceneArgs), SceneWording::kOptions);
  writeRecord(output, record);
  const arma::Mat<long long>& grid = readOnly(record.feat).GetGrassAccum();
  std::printf("wrote %s: %llu x %llu cells\n", output.c_str(), static_cast<unsigned long long>(grid.n_rows),
              static_cast<unsigned long long>(grid.n_cols));
  std::printf("search space: %s\n", spaceText(readOnly(record.feat).GetInitialTblr()).c_str());
  // The truth is dereferenced without a check, since a record made from a scene carries its true
  // layout.
  std::printf("true layout:  %s\n", layoutText(*record.truth).c_str());
  return 0;
}

constexpr int kMinNameDigits = 4;

// The name of record i of a set of `count`: 0000.h5, ..., zero-padded to the
// width of count - 1 and at least kMinNameDigits.
std::string setRecordName(long long i, long long count) {
  // The width is the number of digits of count - 1, but at least 4. For count 10000, "9999" gives
  // width 4 (0000.h5 to 9999.h5); for count 12345, "12344" gives width 5 (00000.h5 to 12344.h5);
  // for count 1, "0" gives width 4.
  const int width = std::max<int>(kMinNameDigits, static_cast<int>(std::to_string(count - 1).size()));
  char name[32];
  std::snprintf(name, sizeof name, "%0*lld.h5", width, i);
  return name;
}

// Whether `name` is a record of some set: kMinNameDigits or more digits, then .h5.
bool isSetRecordName(const std::string& name) {
  // The digits are the name without ".h5"; a name shorter than 3 characters gets 0 digits and is
  // refused by the next test. For "0012.h5", 7 - 3 = 4 digits.
  const std::size_t digits = name.size() >= 3 ? name.size() - 3 : 0;
  if (digits < kMinNameDigits || name.compare(digits, 3, ".h5") != 0) return false;
  return std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(digits),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The folder of a set is checked before any work: it must be a writable
// folder without records of another set (or can be made in one), so that
// sets never mix.
void checkSetFolder(const std::string& dir) {
  std::error_code error;
  std::filesystem::path path(dir);
  // For "set/", filename() is empty, so the parent path, "set", is the folder that is checked.
  if (!path.has_filename()) path = path.parent_path();  // "set/" is the folder "set"
  // A folder that does not exist yet only needs a writable parent; runSynthSet makes it
  // afterwards, with one create_directory call.
  if (!std::filesystem::exists(path, error)) {
    const std::filesystem::path parent = path.parent_path();
    // A bare name such as "set" has an empty parent, which means the current folder.
    const std::filesystem::path folder = parent.empty() ? std::filesystem::path(".") : parent;
    if (!std::filesystem::is_directory(folder, error)) {
      throw std::runtime_error("--output " + dir + ": the folder " + folder.string() + " does not exist");
    }
    if (access(folder.c_str(), W_OK) != 0) {
      throw std::runtime_error("--output " + dir + ": the folder " + folder.string() + " is not writable");
    }
    return;
  }
  if (!std::filesystem::is_directory(path, error)) {
    throw std::runtime_error("--output " + dir + ": not a folder (with --count, -o names the records' folder)");
  }
  if (access(dir.c_str(), W_OK) != 0) throw std::runtime_error("--output " + dir + ": the folder is not writable");
  std::vector<std::string> records;
  // Errors while listing are collected in `error` and checked after the loop rather than thrown
  // from it.
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(path, error)) {
    const std::string name = entry.path().filename().string();
    if (isSetRecordName(name)) records.push_back(name);
  }
  if (error) throw std::runtime_error("--output " + dir + ": cannot list the folder: " + error.message());
  if (!records.empty()) {
    // The names are sorted so the refusal names the lowest record found.
    std::sort(records.begin(), records.end());
    throw std::runtime_error("--output " + dir + ": the folder already holds records (" + records.front() +
                             "); give a new or empty folder");
  }
}

// A set of `count` records from random cameras, record i from seed first + i.
int runSynthSet(const SceneArgs& sceneArgs, const std::string& dir, long long count) {
  // Without --seed the set starts at seed 0, whereas a single record without --seed uses the
  // default camera.
  const unsigned first = sceneArgs.seedOption->count() > 0 ? sceneArgs.seed : 0;
  // The last seed is computed in unsigned long long so the sum cannot wrap. Starting from
  // 4294967000 with count 1000 gives 4294967999, above 4294967295, so it is refused.
  const unsigned long long last = static_cast<unsigned long long>(first) + static_cast<unsigned long long>(count) - 1;
  if (last > std::numeric_limits<unsigned>::max()) {
    throw std::runtime_error("--count " + std::to_string(count) + " from --seed " + std::to_string(first) +
                             ": the seeds would pass " + std::to_string(std::numeric_limits<unsigned>::max()));
  }
  SceneRequest request = sceneRequestOf(sceneArgs);
  request.seed = first;
  // The scene request is checked once, before the folder is touched, so a bad option does not
  // leave an empty folder behind.
  const SceneChoice choice = checkSceneRequest(request, SceneWording::kOptions);
  checkSetFolder(dir);
  std::error_code error;
  if (!std::filesystem::exists(dir, error) && !std::filesystem::create_directory(dir, error)) {
    throw std::runtime_error("--output " + dir + ": cannot make the folder: " + error.message());
  }
  StatusLine status;
  for (long long i = 0; i < count; ++i) {
    // first + i cannot wrap, because `last` was checked above.
    const unsigned seed = first + static_cast<unsigned>(i);
    const std::string name = setRecordName(i, count);
    if (status.Enabled()) {
      status.Show("synth: record " + std::to_string(i + 1) + " of " + std::to_string(count) + " (" + name +
                  ", seed " + std::to_string(seed) + ")");
    }
    request.seed = seed;
    const Record record = sceneRecord(request, SceneWording::kOptions);
    writeRecordAtomically((std::filesystem::path(dir) / name).string(), record);
  }
  // The status line is cleared before the summary, so the summary does not share a line with it.
  status.Clear();
  // For count 3 from seed 5, this prints "0000.h5 to 0002.h5, seeds 5 to 7".
  std::printf("wrote %lld records to %s: %s to %s, seeds %u to %llu, the %s preset\n", count, dir.c_str(),
              setRecordName(0, count).c_str(), setRecordName(count - 1, count).c_str(), first, last,
              choice.preset.name.c_str());
  return 0;
}

}  // namespace

void addSynthOptions(CLI::App& command) {
  // -o is required in both modes; its meaning depends on --count.
  command.add_option("-o,--output", parsed.output, "record file to write; with --count, the folder of the set")->required();
  // wholeIn(1, kMaxCount) refuses 0, so a set always holds at least one record and count - 1 in
  // setRecordName is never negative.
  parsed.countOption = command
                           .add_option("--count", parsed.count,
                                "write a set of N records from random cameras, record i (DIR/0000.h5, ...) from seed "
                                "S + i (S: --seed, default 0)")
                    ->check(wholeIn(1, kMaxCount));
  addSceneOptions(&command, parsed.scene);
}

int runSynthCommand() {
  // The mode is chosen by whether --count was given, not by its value.
  return parsed.countOption->count() > 0 ? runSynthSet(parsed.scene, parsed.output, parsed.count)
                                         : runSynthFile(parsed.scene, parsed.output);
}

}  // namespace fieldpot
