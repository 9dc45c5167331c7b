// Batches of records: shards, results files that survive a killed writer,
// and `fieldsearch batch` and `merge` run as programs, checked against
// single-record runs of the same tool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <png.h>

#include "batch/ResultsFile.h"
#include "featio/RecordFile.h"
#include "batch/Shard.h"
#include "scene/Render.h"
#include "scene/Scene.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

using namespace fieldpot;

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;
using namespace testsupport;

constexpr int kFailed = 1;
constexpr int kError = 2;

// Every line of a results file, which must be whole: each ends in a newline,
// parses, and names an item no other line names.
std::map<std::size_t, nlohmann::json> linesOf(const std::string& path) {
  const std::string text = readFile(path);
  std::map<std::size_t, nlohmann::json> lines;
  EXPECT_TRUE(text.empty() || text.back() == '\n') << path << ": a torn last line";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const nlohmann::json line = nlohmann::json::parse(text.substr(start, end - start));
    const std::size_t index = line.at("index").get<std::size_t>();
    EXPECT_TRUE(lines.emplace(index, line).second) << path << ": item " << index << " twice";
    start = end + 1;
  }
  return lines;
}

// A result without the times it took, which differ from run to run.
nlohmann::json timeless(nlohmann::json json) {
  if (json.is_object()) {
    json.erase("seconds");
    for (auto& entry : json.items()) entry.value() = timeless(entry.value());
  }
  return json;
}

TEST(ShardTest, ParsesKOfNAndRefusesEverythingElse) {
  const struct {
    const char* text;
    std::size_t k, n;
  } good[] = {{"0/1", 0, 1}, {"3/4", 3, 4}, {"0/100", 0, 100}, {"99/100", 99, 100}};
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    const Shard shard = parseShard(c.text);
    EXPECT_EQ(shard.k, c.k);
    EXPECT_EQ(shard.n, c.n);
  }
  const std::string form = ": expected k/N, two whole numbers (shard k of N, k from 0)";
  const struct {
    const char* text;
    std::string message;
  } bad[] = {
      {"", "--shard " + form},
      {"2", "--shard 2" + form},
      {"1/", "--shard 1/" + form},
      {"/4", "--shard /4" + form},
      {"-1/4", "--shard -1/4" + form},
      {"1/4/5", "--shard 1/4/5" + form},
      {"a/4", "--shard a/4" + form},
      {"1 /4", "--shard 1 /4" + form},
      {"1/10000000000", "--shard 1/10000000000" + form},
      {"0/0", "--shard 0/0: N must be at least 1"},
      {"4/4", "--shard 4/4: k must be below N (shards are numbered 0 to N - 1)"},
      {"5/4", "--shard 5/4: k must be below N (shards are numbered 0 to N - 1)"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT([&] { parseShard(c.text); }, ThrowsMessage<std::invalid_argument>(c.message));
  }
}

// Every index lies in exactly one of the N shards, the one of its remainder.
TEST(ShardTest, ShardsTakeEveryIndexExactlyOnce) {
  for (std::size_t n = 1; n <= 7; ++n) {
    for (std::size_t index = 0; index < 50; ++index) {
      std::size_t takers = 0;
      for (std::size_t k = 0; k < n; ++k) {
        if (Shard{k, n}.Takes(index)) {
          ++takers;
          EXPECT_EQ(k, index % n);
        }
      }
      EXPECT_EQ(takers, 1u) << "index " << index << " of " << n << " shards";
    }
  }
}

class ResultsFileTest : public ScratchDirTest {};

TEST_F(ResultsFileTest, ReadsCompleteLinesAndFindsATornLast) {
  const std::string whole = "{\"index\":2,\"result\":{}}\n{\"index\":0,\"error\":\"x\"}\n";
  const struct {
    const char* name;
    std::string text;
    bool torn;
  } cases[] = {
      {"whole", whole, false},
      {"torn", whole + "{\"index\":1,\"res", true},
      // A killed writer's line stops short of its newline even when the JSON is whole.
      {"torn-at-newline", whole + "{\"index\":1,\"result\":{}}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.name, c.text);
    const ResultLines results = readResults(dir_ + c.name);
    EXPECT_EQ(results.torn, c.torn);
    EXPECT_EQ(results.completeBytes, whole.size());
    ASSERT_EQ(results.lines.size(), 2u);
    EXPECT_EQ(results.lines.at(2), nlohmann::json::parse("{\"index\":2,\"result\":{}}"));
    EXPECT_TRUE(isFailure(results.lines.at(0)));
    EXPECT_FALSE(isFailure(results.lines.at(2)));
  }
  const ResultLines none = readResults(dir_ + "missing.jsonl");
  EXPECT_TRUE(none.lines.empty());
  EXPECT_EQ(none.completeBytes, 0u);
  EXPECT_FALSE(none.torn);
}

// A complete line that is no result is not a killed writer's: the file is
// someone else's, and it is refused with the line that shows it.
TEST_F(ResultsFileTest, RefusesCompleteLinesThatAreNoResults) {
  const std::string first = "{\"index\":0,\"result\":{}}\n";
  const struct {
    const char* line;
    std::string message;
  } cases[] = {
      {"{\"index\":0,\"result\":{}}", "line 2: item 0 again"},
      {"not json", "line 2: not a result line: line 1, column 2: syntax error while parsing value - invalid literal; "
                   "last read: 'no'"},
      {"", "line 2: not a result line: line 1, column 1: syntax error while parsing value - unexpected end of "
           "input; expected '[', '{', or a literal"},
      {"[1]", "line 2: not a result line: expected a JSON object"},
      {"{\"result\":{}}", "line 2: not a result line: no whole \"index\""},
      {"{\"index\":-1,\"result\":{}}", "line 2: not a result line: no whole \"index\""},
      {"{\"index\":1.5,\"result\":{}}", "line 2: not a result line: no whole \"index\""},
      {"{\"index\":1}", "line 2: not a result line: neither \"result\" nor \"error\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Write("r.jsonl", first + c.line + "\n" + first);
    EXPECT_THAT([&] { readResults(dir_ + "r.jsonl"); },
                ThrowsMessage<std::runtime_error>(dir_ + "r.jsonl: " + c.message));
  }
}

TEST_F(ResultsFileTest, WriterCutsTheTornLineAndAppendsWholeLines) {
  Write("r.jsonl", "{\"index\":0,\"result\":{}}\n{\"index\":1,\"re");
  const ResultLines before = readResults(dir_ + "r.jsonl");
  {
    ResultsWriter writer(dir_ + "r.jsonl", before.completeBytes);
    writer.Append({{"index", 1}, {"error", "bad \xff byte"}});
  }
  EXPECT_EQ(readFile(dir_ + "r.jsonl"), "{\"index\":0,\"result\":{}}\n{\"error\":\"bad \xEF\xBF\xBD byte\",\"index\":1}\n");
  EXPECT_THAT([&] { ResultsWriter(dir_ + "nowhere/r.jsonl", 0); },
              ThrowsMessage<std::runtime_error>(dir_ + "nowhere/r.jsonl: cannot write: No such file or directory"));
}

// Dropping the error lines gives the name to a new file: the lock must hold
// that one, or a batch started after the rewrite locks it too and both
// append. A second lock through the library, a bare flock and fieldsearch
// batch run as another process are each refused while the first holds it.
TEST_F(ResultsFileTest, TheLockHoldsTheFileRewrittenWithoutItsErrorLines) {
  const std::string path = dir_ + "r.jsonl";
  const std::string kept = "{\"index\":0,\"result\":{}}\n";
  Write("m.jsonl", "\"a.h5\"\n\"b.h5\"\n");
  Write("r.jsonl", kept + "{\"error\":\"x\",\"index\":1}\n");
  ResultsLock lock(path);
  const ResumedResults resumed = resumeResults(lock, dir_ + "m.jsonl", 2, Shard{}, true);
  EXPECT_EQ(resumed.retried, 1u);
  EXPECT_EQ(resumed.earlier.completeBytes, kept.size());
  ASSERT_EQ(readFile(path), kept);
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));

  EXPECT_THAT([&] { ResultsLock second(path); },
              ThrowsMessage<std::runtime_error>(path + ": another batch is writing it (the file is locked)"));
  const int held = open(path.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  EXPECT_NE(flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  close(held);
  const ProgramResult other = runProgram(FIELDSEARCH_PATH " batch run m.jsonl --out r.jsonl", dir_);
  EXPECT_EQ(other.status, kError);
  EXPECT_EQ(other.err, "fieldsearch: r.jsonl: another batch is writing it (the file is locked)\n");

  // The holder appends to the file it holds, which is the one with the name.
  {
    ResultsWriter writer(path, resumed.earlier.completeBytes);
    writer.Append({{"index", 1}, {"result", nlohmann::json::object()}});
  }
  EXPECT_EQ(readFile(path), kept + "{\"index\":1,\"result\":{}}\n");
}

// A rewrite that fails leaves the old file in place and still held.
TEST_F(ResultsFileTest, AFailedRewriteKeepsTheOldFileHeld) {
  const std::string path = dir_ + "r.jsonl";
  const std::string text = "{\"index\":0,\"result\":{}}\n{\"error\":\"x\",\"index\":1}\n";
  Write("r.jsonl", text);
  ResultsLock lock(path);
  // The temporary file's name is taken by a folder: it cannot be written.
  std::filesystem::create_directory(path + ".part");
  EXPECT_THAT([&] { resumeResults(lock, dir_ + "m.jsonl", 2, Shard{}, true); },
              ThrowsMessage<std::runtime_error>(path + ": cannot rewrite without the error lines: Is a directory"));
  EXPECT_EQ(readFile(path), text);
  EXPECT_THAT([&] { ResultsLock second(path); },
              ThrowsMessage<std::runtime_error>(path + ": another batch is writing it (the file is locked)"));
}

class BatchTest : public ScratchDirTest {
protected:
  ProgramResult Run(const std::string& args) const { return runProgram(FIELDSEARCH_PATH " " + args, dir_); }

  // `count` small synthetic records, set/0000.h5 ..., from seeds 0, 1, ...,
  // and a manifest of them, one per line as a path.
  void SmallSet(int count) {
    const ProgramResult r = Run("synth --count " + std::to_string(count) + " -o set --rays 40 --layouts 2000");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string manifest;
    for (int i = 0; i < count; ++i) manifest += "\"set/" + SetName(i) + "\"\n";
    Write("m.jsonl", manifest);
  }

  static std::string SetName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.h5", i);
    return name;
  }

  // What `fieldsearch run --json` says of set record i.
  nlohmann::json SingleRun(int i) const {
    const ProgramResult r = Run("run set/" + SetName(i) + " --json");
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }
};

// Each line of a run is what run --json prints for its record, and a serial
// batch writes the lines in manifest order.
TEST_F(BatchTest, RunGivesWhatRunJsonGivesPerRecord) {
  SmallSet(5);
  const ProgramResult r = Run("batch run m.jsonl --out r.jsonl");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, StartsWith("batch run of m.jsonl, shard 0/1: 5 items, 5 succeeded, 0 failed\n"
                                "this run: 5 items in "));
  const std::map<std::size_t, nlohmann::json> lines = linesOf(dir_ + "r.jsonl");
  ASSERT_EQ(lines.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const nlohmann::json& line = lines.at(static_cast<std::size_t>(i));
    EXPECT_EQ(line["record"], "set/" + SetName(i));
    EXPECT_EQ(timeless(line["result"]), timeless(SingleRun(i)));
  }
  const std::string text = readFile(dir_ + "r.jsonl");
  EXPECT_LT(text.find("\"index\":0"), text.find("\"index\":4"));
}

TEST_F(BatchTest, EvalGivesWhatEvalJsonGivesPerRecord) {
  SmallSet(3);
  const ProgramResult r = Run("batch eval m.jsonl --out e.jsonl -j 2");
  ASSERT_EQ(r.status, 0) << r.err;
  const ProgramResult single = Run("eval set/0000.h5 set/0001.h5 set/0002.h5 --json");
  ASSERT_EQ(single.status, 0) << single.err;
  const nlohmann::json expected = nlohmann::json::parse(single.out)["records"];
  const std::map<std::size_t, nlohmann::json> lines = linesOf(dir_ + "e.jsonl");
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(timeless(lines.at(i)["result"]), timeless(expected[i])) << i;
}

// N processes, one a shard, cover the manifest exactly once; merged in
// manifest order they are the serial run.
TEST_F(BatchTest, ShardsMergeIntoTheSerialRun) {
  SmallSet(7);
  ASSERT_EQ(Run("batch run m.jsonl --out serial.jsonl").status, 0);
  const std::map<std::size_t, nlohmann::json> serial = linesOf(dir_ + "serial.jsonl");
  for (int n : {1, 2, 3, 8}) {
    SCOPED_TRACE(n);
    std::string parts;
    for (int k = 0; k < n; ++k) {
      const std::string part = "part" + std::to_string(n) + "." + std::to_string(k);
      const ProgramResult r = Run("batch run m.jsonl --out " + part + " -j 2 --shard " + std::to_string(k) + "/" +
                                  std::to_string(n));
      ASSERT_EQ(r.status, 0) << r.err;
      for (const auto& [index, line] : linesOf(dir_ + part)) EXPECT_EQ(index % n, static_cast<std::size_t>(k));
      parts += " " + part;
    }
    const ProgramResult merged = Run("merge m.jsonl" + parts + " --out merged.jsonl");
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, "merged " + std::to_string(n) + " results files into merged.jsonl: 7 items, 7 succeeded, "
                          "0 failed\n");
    const std::map<std::size_t, nlohmann::json> lines = linesOf(dir_ + "merged.jsonl");
    ASSERT_EQ(lines.size(), serial.size());
    for (const auto& [index, line] : serial) EXPECT_EQ(timeless(lines.at(index)), timeless(line));
    // In manifest order: line i is item i.
    std::size_t at = 0;
    const std::string text = readFile(dir_ + "merged.jsonl");
    for (std::size_t i = 0; i < 7; ++i) {
      const std::size_t end = text.find('\n', at);
      EXPECT_EQ(nlohmann::json::parse(text.substr(at, end - at))["index"], i);
      at = end + 1;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "merged.jsonl.part"));
}

TEST_F(BatchTest, MergeRefusesMissingRepeatedAndForeignItems) {
  SmallSet(4);
  ASSERT_EQ(Run("batch run m.jsonl --out a --shard 0/2").status, 0);
  ASSERT_EQ(Run("batch run m.jsonl --out b --shard 1/2").status, 0);
  Write("m3.jsonl", "\"set/0000.h5\"\n\"set/0001.h5\"\n\"set/0002.h5\"\n");
  // b's last line torn: item 3 is missing.
  const std::string b = readFile(dir_ + "b");
  Write("torn", b.substr(0, b.size() - 5));
  const struct {
    const char* args;
    std::string line;
  } cases[] = {
      {"merge m.jsonl a --out x", "fieldsearch: 2 of the 4 items of m.jsonl have no result line (items 1, 3): run "
                                  "their shards again"},
      {"merge m.jsonl a torn --out x", "fieldsearch: 1 of the 4 items of m.jsonl have no result line (items 3): "
                                       "run their shards again"},
      {"merge m.jsonl a b a --out x", "fieldsearch: item 0 is in both a and a"},
      {"merge m3.jsonl a b --out x", "fieldsearch: b: holds item 3, past the 3 items of m3.jsonl"},
      {"merge m.jsonl a nothing --out x", "fieldsearch: 2 of the 4 items of m.jsonl have no result line (items 1, "
                                          "3): run their shards again"},
      {"merge none.jsonl a b --out x", "fieldsearch: none.jsonl: cannot read the manifest"},
      {"merge m.jsonl a b", "fieldsearch: --out is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramResult r = Run(c.args);
    EXPECT_EQ(r.status, kError);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.line + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "x"));
  }
}

// A restart works only the items without a complete line: the lines already
// there stay as they are (marked here to tell them apart), the torn last
// line goes, and every item ends with one line.
TEST_F(BatchTest, RestartSkipsCompleteLinesAndRedoesATornOne) {
  SmallSet(5);
  ASSERT_EQ(Run("batch run m.jsonl --out serial.jsonl").status, 0);
  std::map<std::size_t, nlohmann::json> serial = linesOf(dir_ + "serial.jsonl");
  nlohmann::json kept2 = serial.at(2);
  kept2["result"]["seconds"] = -2.0;
  nlohmann::json kept0 = serial.at(0);
  kept0["result"]["seconds"] = -1.0;
  const std::string torn = serial.at(3).dump();
  Write("r.jsonl", kept2.dump() + "\n" + kept0.dump() + "\n" + torn.substr(0, torn.size() / 2));
  const ProgramResult r = Run("batch run m.jsonl --out r.jsonl -j 2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("batch run of m.jsonl, shard 0/1: 5 items, 5 succeeded, 0 failed (2 from an "
                                "earlier run)\nthis run: 3 items in "));
  EXPECT_THAT(r.out, HasSubstr("2 threads; a torn last line was cut and its item redone\n"));
  const std::map<std::size_t, nlohmann::json> lines = linesOf(dir_ + "r.jsonl");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines.at(0), kept0);
  EXPECT_EQ(lines.at(2), kept2);
  for (std::size_t i : {1u, 3u, 4u}) EXPECT_EQ(timeless(lines.at(i)), timeless(serial.at(i))) << i;
  EXPECT_THAT(readFile(dir_ + "r.jsonl"), StartsWith(kept2.dump() + "\n" + kept0.dump() + "\n"));
  // Done: a further restart works nothing and changes nothing.
  const std::string before = readFile(dir_ + "r.jsonl");
  const ProgramResult again = Run("batch run m.jsonl --out r.jsonl");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr("(5 from an earlier run)\nthis run: 0 items in "));
  EXPECT_EQ(readFile(dir_ + "r.jsonl"), before);
}

// The whole batch stops before any work, with the file untouched, when the
// output is not this shard's results or cannot be used.
TEST_F(BatchTest, RefusesOutputsOfOtherShardsAndBadOptions) {
  SmallSet(3);
  ASSERT_EQ(Run("batch run m.jsonl --out shard1 --shard 1/2").status, 0);
  Write("broken.jsonl", "{\"index\":0,\"result\":{}}\nnot json\n");
  // A number beyond a double: nlohmann's out_of_range, not a parse_error.
  Write("overflow.jsonl", "{\"index\":0,\"result\":{\"x\":1e400}}\n");
  Write("weights.json", "{}");
  std::filesystem::create_directory(dir_ + "folder");
  const struct {
    const char* args;
    std::string line;
  } cases[] = {
      {"batch run m.jsonl --out shard1 --shard 0/2",
       "fieldsearch: shard1: holds item 1, which is not among the 3 items of m.jsonl in shard 0/2 (results of "
       "another manifest or shard?)"},
      {"batch run m.jsonl --out shard1 --shard 2/3",
       "fieldsearch: shard1: holds item 1, which is not among the 3 items of m.jsonl in shard 2/3 (results of "
       "another manifest or shard?)"},
      {"batch run broken.jsonl --out broken.jsonl",
       "fieldsearch: broken.jsonl: line 2: not a result line: line 1, column 2: syntax error while parsing value - "
       "invalid literal; last read: 'no'"},
      {"batch run m.jsonl --out overflow.jsonl",
       "fieldsearch: overflow.jsonl: line 1: not a result line: number overflow parsing '1e400'"},
      {"batch run none.jsonl --out r", "fieldsearch: none.jsonl: cannot read the manifest"},
      {"batch run m.jsonl --out r --shard 3/3",
       "fieldsearch: --shard 3/3: k must be below N (shards are numbered 0 to N - 1)"},
      {"batch run m.jsonl --out r --weights weights.json", "fieldsearch: weights.json: grass: missing"},
      {"batch build m.jsonl --out r --weights weights.json",
       "fieldsearch: --weights: build searches nothing; give weights to run or eval"},
      {"batch run m.jsonl --out folder", "fieldsearch: folder: a folder, not a results file"},
      {"batch run m.jsonl --out nowhere/r", "fieldsearch: nowhere/r: cannot write: No such file or directory"},
      {"batch search m.jsonl --out r", "fieldsearch: command: search not in {build,run,eval}"},
      {"batch run m.jsonl --out r -j 0", "fieldsearch: --threads: expected a whole number from 1 to 1024, got 0"},
      {"batch run m.jsonl", "fieldsearch: --out is required"},
  };
  const std::string shard1 = readFile(dir_ + "shard1");
  // A shard resubmitted while its first run still writes.
  const int held = open((dir_ + "shard1").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const ProgramResult locked = Run("batch run m.jsonl --out shard1 --shard 1/2");
  close(held);
  EXPECT_EQ(locked.status, kError);
  EXPECT_EQ(locked.err, "fieldsearch: shard1: another batch is writing it (the file is locked)\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramResult r = Run(c.args);
    EXPECT_EQ(r.status, kError);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.line + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "r"));
  }
  EXPECT_EQ(readFile(dir_ + "shard1"), shard1);
  EXPECT_EQ(readFile(dir_ + "broken.jsonl"), "{\"index\":0,\"result\":{}}\nnot json\n");
  EXPECT_EQ(readFile(dir_ + "overflow.jsonl"), "{\"index\":0,\"result\":{\"x\":1e400}}\n");
}

// A number beyond a double is nlohmann's out_of_range, not a parse_error: its
// line fails alone like any line that is not JSON, and the batch goes on.
TEST_F(BatchTest, ALineWithANumberBeyondADoubleFailsAlone) {
  SmallSet(1);
  Write("m.jsonl", "{\"record\": \"set/0000.h5\", \"n\": 1e400}\n\"set/0000.h5\"\n");
  const ProgramResult r = Run("batch run m.jsonl --out r.jsonl");
  EXPECT_EQ(r.status, kFailed) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, StartsWith("batch run of m.jsonl, shard 0/1: 2 items, 1 succeeded, 1 failed\n"));
  const std::map<std::size_t, nlohmann::json> lines = linesOf(dir_ + "r.jsonl");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.at(0).value("error", ""), "manifest line 1: not valid JSON: number overflow parsing '1e400'");
  EXPECT_FALSE(lines.at(1).contains("error")) << lines.at(1).dump();
}

// Every kind of bad item fails alone with a line that names its problem;
// the good items around it succeed, and the exit status says some failed.
TEST_F(BatchTest, BadItemsBecomeErrorLinesAndTheRestSucceeds) {
  SmallSet(1);
  // A record without a truth cannot be evaluated; one without rays neither.
  std::filesystem::create_directory(dir_ + "sub");
  Write("sub/notes.txt", "not a record\n");
  const std::vector<std::pair<std::string, std::string>> items = {
      {"\"set/0000.h5\"", ""},
      {"{\"record\": \"set/0000.h5\"}", ""},
      {"not json", "manifest line 3: not valid JSON: column 2: syntax error while parsing value - invalid literal; "
                   "last read: 'no'"},
      {"", "manifest line 4: empty"},
      {"42", "expected a record path or a JSON object with \"record\""},
      {"\"\"", "expected a record path, got \"\""},
      {"{}", "\"record\": missing (the record file)"},
      {"{\"record\": 7}", "\"record\": expected a path, a non-empty string"},
      {"{\"record\": \"set/0000.h5\", \"png\": \"x.png\"}", "unknown key \"png\""},
      {"\"missing.h5\"", "missing.h5: cannot open: No such file or directory"},
      {"\"sub/notes.txt\"", "sub/notes.txt: not an HDF5 file"},
      {"\"set/0000.h5\"", ""},
  };
  std::string manifest;
  for (const auto& item : items) manifest += item.first + "\n";
  Write("m.jsonl", manifest);
  const ProgramResult r = Run("batch run m.jsonl --out r.jsonl -j 3");
  EXPECT_EQ(r.status, kFailed) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, StartsWith("batch run of m.jsonl, shard 0/1: 12 items, 3 succeeded, 9 failed\n"));
  EXPECT_THAT(r.out, HasSubstr("\nfailed: ... (see the error lines in r.jsonl)\n"));
  const std::map<std::size_t, nlohmann::json> lines = linesOf(dir_ + "r.jsonl");
  ASSERT_EQ(lines.size(), items.size());
  const nlohmann::json good = timeless(lines.at(0)["result"]);
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].first);
    const nlohmann::json& line = lines.at(i);
    if (items[i].second.empty()) {
      EXPECT_FALSE(line.contains("error")) << line.dump();
      EXPECT_EQ(timeless(line["result"]), good);
    } else {
      EXPECT_FALSE(line.contains("result"));
      EXPECT_EQ(line.value("error", ""), items[i].second);
    }
  }
  EXPECT_EQ(lines.at(1)["record"], "set/0000.h5");
  EXPECT_EQ(lines.at(2)["record"], nullptr);
  // A restart keeps failures as they are: they are results too.
  const std::string before = readFile(dir_ + "r.jsonl");
  const ProgramResult again = Run("batch run m.jsonl --out r.jsonl");
  EXPECT_EQ(again.status, kFailed);
  EXPECT_THAT(again.out, StartsWith("batch run of m.jsonl, shard 0/1: 12 items, 3 succeeded, 9 failed (12 from an "
                                    "earlier run)\n"));
  EXPECT_EQ(readFile(dir_ + "r.jsonl"), before);
  // Merged, the failures still count.
  const ProgramResult merged = Run("merge m.jsonl r.jsonl --out all.jsonl");
  EXPECT_EQ(merged.status, kFailed);
  EXPECT_EQ(merged.out, "merged 1 results files into all.jsonl: 12 items, 3 succeeded, 9 failed\n");

  // The missing record turns up: --retry-failed works the failed items
  // again, and only those; the succeeded lines stay as they were.
  std::filesystem::copy_file(dir_ + "set/0000.h5", dir_ + "missing.h5");
  const ProgramResult retried = Run("batch run m.jsonl --out r.jsonl --retry-failed -j 2");
  EXPECT_EQ(retried.status, kFailed);
  EXPECT_THAT(retried.out, StartsWith("batch run of m.jsonl, shard 0/1: 12 items, 4 succeeded, 8 failed (3 from an "
                                      "earlier run)\nretried: 9 items that had failed\nthis run: 9 items in "));
  const std::map<std::size_t, nlohmann::json> after = linesOf(dir_ + "r.jsonl");
  ASSERT_EQ(after.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].first);
    if (i == 9) {
      EXPECT_EQ(timeless(after.at(i)["result"]), good);
    } else {
      EXPECT_EQ(after.at(i), lines.at(i));
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "r.jsonl.part"));
}

// The vanishing points of a frame as a manifest item's keys and as build's
// options.
struct VanishingPoints {
  std::string json;
  std::string options;
};

// Writes a grey PNG of the default camera's label image to `path` and its
// homography (plane to image) beside it as h.txt.
VanishingPoints writeLabels(const std::string& path) {
  const Scene scene = makeScene(Camera{});
  const arma::Mat<unsigned char> labels = labelImage(scene.maps);
  std::vector<unsigned char> rows(labels.n_elem);
  for (arma::uword y = 0; y < labels.n_rows; ++y)
    for (arma::uword x = 0; x < labels.n_cols; ++x) rows[y * labels.n_cols + x] = labels(y, x);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(labels.n_cols);
  png.height = static_cast<png_uint_32>(labels.n_rows);
  png.format = PNG_FORMAT_GRAY;
  EXPECT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, rows.data(), 0, nullptr));
  char numbers[512];
  const arma::mat33& H = scene.homography;
  std::snprintf(numbers, sizeof numbers, "%.17g %.17g %.17g\n%.17g %.17g %.17g\n%.17g %.17g %.17g\n", H(0, 0),
                H(0, 1), H(0, 2), H(1, 0), H(1, 1), H(1, 2), H(2, 0), H(2, 1), H(2, 2));
  std::ofstream(std::filesystem::path(path).parent_path() / "h.txt") << numbers;
  char json[200];
  char options[200];
  std::snprintf(json, sizeof json, "\"vp1\": [%.17g, %.17g], \"vp2\": [%.17g, %.17g]", scene.rays.first.vp(0),
                scene.rays.first.vp(1), scene.rays.second.vp(0), scene.rays.second.vp(1));
  std::snprintf(options, sizeof options, "--vp1 %.17g,%.17g --vp2 %.17g,%.17g", scene.rays.first.vp(0),
                scene.rays.first.vp(1), scene.rays.second.vp(0), scene.rays.second.vp(1));
  return {json, options};
}

// Each built record is the one `fieldsearch build` writes from the same
// files (the same search result and truth); failed items leave no file,
// and no temporary file is left behind.
TEST_F(BatchTest, BuildWritesTheRecordsBuildWrites) {
  const VanishingPoints vps = writeLabels(dir_ + "labels.png");
  const std::vector<std::pair<std::string, std::string>> items = {
      {"{\"labels\": \"labels.png\", \"homography\": \"h.txt\", \"rays\": 40, \"output\": \"truth.h5\"}", ""},
      {"{\"labels\": \"labels.png\", " + vps.json + ", \"rays\": 40, \"margin\": 0.25, \"output\": \"vp.h5\"}",
       ""},
      {"{\"labels\": \"labels.png\", \"vp1\": [1, 2], \"output\": \"x1.h5\"}", "\"vp1\" and \"vp2\" go together"},
      {"{\"labels\": \"labels.png\", \"rays\": 8, \"output\": \"x2.h5\"}", "\"rays\": expected a number in 16..8192"},
      {"{\"labels\": \"labels.png\", \"rays\": 40.5, \"output\": \"x3.h5\"}", "\"rays\": expected a whole number"},
      {"{\"labels\": \"labels.png\", \"inverse\": 1, \"output\": \"x4.h5\"}", "\"inverse\": expected true or false"},
      {"{\"labels\": \"labels.png\", \"vp1\": [1], \"vp2\": [1, 2], \"output\": \"x5.h5\"}",
       "\"vp1\": expected [x, y], two numbers"},
      {"{\"labels\": \"labels.png\", \"homography\": \"h.txt\", \"frame\": \"labels.png\", \"rays\": 40, "
       "\"output\": \"x6.h5\", \"seed\": 3}",
       "unknown key \"seed\""},
      {"{\"output\": \"x7.h5\"}", "\"labels\": missing (the label image)"},
      {"{\"labels\": \"labels.png\"}", "\"output\": missing (the record file to write)"},
      {"{\"labels\": \"none.png\", \"output\": \"x8.h5\"}", "none.png: cannot open: No such file or directory"},
      {"\"truth.h5\"", "expected a JSON object with \"labels\" and \"output\""},
  };
  std::string manifest;
  for (const auto& item : items) manifest += item.first + "\n";
  Write("b.jsonl", manifest);
  const ProgramResult r = Run("batch build b.jsonl --out built.jsonl -j 2");
  EXPECT_EQ(r.status, kFailed) << r.err;
  const std::map<std::size_t, nlohmann::json> lines = linesOf(dir_ + "built.jsonl");
  ASSERT_EQ(lines.size(), items.size());
  for (std::size_t i = 2; i < items.size(); ++i) {
    SCOPED_TRACE(items[i].first);
    EXPECT_EQ(lines.at(i).value("error", ""), items[i].second);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "x" + std::to_string(i - 1) + ".h5"));
  }
  const nlohmann::json truth = lines.at(0);
  ASSERT_FALSE(truth.contains("error")) << truth.dump();
  EXPECT_EQ(truth["record"], "truth.h5");
  EXPECT_EQ(truth["result"]["width"], 1280);
  EXPECT_EQ(truth["result"]["height"], 720);
  EXPECT_EQ(truth["result"]["rays"], 40);
  EXPECT_TRUE(truth["result"].contains("truth"));
  ASSERT_FALSE(lines.at(1).contains("error")) << lines.at(1).dump();
  EXPECT_FALSE(lines.at(1)["result"].contains("truth"));

  const struct {
    std::size_t index;
    std::string options;
  } same[] = {{0, "--homography h.txt --rays 40"}, {1, "--rays 40 --margin 0.25 " + vps.options}};
  for (const auto& c : same) {
    const std::string batchRecord = lines.at(c.index)["record"];
    SCOPED_TRACE(batchRecord);
    const ProgramResult single = Run("build labels.png " + c.options + " -o single.h5");
    ASSERT_EQ(single.status, 0) << single.err;
    const ProgramResult a = Run("run " + batchRecord + " --json");
    const ProgramResult b = Run("run single.h5 --json");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const nlohmann::json batchRun = nlohmann::json::parse(a.out);
    EXPECT_EQ(timeless(batchRun), timeless(nlohmann::json::parse(b.out)));
    // run reports the truth on the rays of its answer (a second search's
    // denser ones); the batch line holds the record's own.
    const std::optional<Record> written = loadRecord(dir_ + batchRecord);
    const nlohmann::json truth = lines.at(c.index)["result"].value("truth", nlohmann::json());
    if (written->truth) {
      EXPECT_EQ(truth, nlohmann::json(std::vector<long long>(written->truth->begin(), written->truth->end())));
    } else {
      EXPECT_TRUE(truth.is_null());
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
}

// --max-memory guards each record's loading as it guards run's: a record
// that would need more fails in its line with run's message; the others go
// on. 40 x 40 cells at 72 bytes a cell take 115200 bytes.
TEST_F(BatchTest, RecordsOverTheMemoryLimitFailInTheirLines) {
  SmallSet(2);
  for (const std::string command : {"run", "eval"}) {
    SCOPED_TRACE(command);
    const ProgramResult r = Run("batch " + command + " m.jsonl --out " + command + ".jsonl --max-memory 0.0001");
    EXPECT_EQ(r.status, kFailed) << r.err;
    const std::map<std::size_t, nlohmann::json> lines = linesOf(dir_ + command + ".jsonl");
    ASSERT_EQ(lines.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(lines.at(i).value("error", ""), "set/" + SetName(static_cast<int>(i)) +
                                                    ": a record of 40 x 40 cells needs about 0.000115 GB of memory, "
                                                    "more than the 0.0001 GB allowed (see --max-memory)");
    }
    const ProgramResult fits =
        Run("batch " + command + " m.jsonl --out fits-" + command + ".jsonl --max-memory 0.000116");
    EXPECT_EQ(fits.status, 0) << fits.err;
  }
  const ProgramResult single = Run("run set/0000.h5 --max-memory 0.0001");
  EXPECT_EQ(single.err, "fieldsearch: set/0000.h5: a record of 40 x 40 cells needs about 0.000115 GB of memory, more "
                        "than the 0.0001 GB allowed (see --max-memory)\n");
}

TEST_F(BatchTest, EvalFailsRecordsWithoutTruth) {
  SmallSet(1);
  const VanishingPoints vps = writeLabels(dir_ + "labels.png");
  Write("b.jsonl", "{\"labels\": \"labels.png\", " + vps.json + ", \"rays\": 40, \"output\": \"plain.h5\"}\n");
  ASSERT_EQ(Run("batch build b.jsonl --out built.jsonl").status, 0);
  Write("e.jsonl", "\"set/0000.h5\"\n\"plain.h5\"\n");
  const ProgramResult r = Run("batch eval e.jsonl --out out.jsonl");
  EXPECT_EQ(r.status, kFailed);
  const std::map<std::size_t, nlohmann::json> lines = linesOf(dir_ + "out.jsonl");
  EXPECT_FALSE(lines.at(0).contains("error"));
  EXPECT_EQ(lines.at(1).value("error", ""), "plain.h5: cannot evaluate: no truth: neither a homography nor a true "
                                            "layout (build the record with --homography to evaluate it)");
}

// On a terminal (script(1) gives the batch one) a status line counts the
// items done and failed, the rate and the time left, and is cleared before
// the summary; elsewhere it stays silent (stderr is empty in the tests above).
TEST_F(BatchTest, StatusLineOnATerminal) {
  SmallSet(2);
  Write("m.jsonl", "\"set/0000.h5\"\n\"missing.h5\"\n\"set/0001.h5\"\n");
  const ProgramResult r =
      runProgram("script -qec '" FIELDSEARCH_PATH " batch run m.jsonl --out r.jsonl' /dev/null", dir_);
  ASSERT_EQ(r.status, kFailed) << r.err;  // script -e passes on the batch's status
  EXPECT_THAT(r.out, HasSubstr("\rbatch run: 1 of 3 done, "));
  EXPECT_THAT(r.out, ::testing::ContainsRegex("\rbatch run: 3 of 3 done, 1 failed, [0-9.]+ records/s, about 0 s "
                                              "left\x1b\\[K\r\x1b\\[Kbatch run of m.jsonl, shard 0/1: 3 items, 2 "
                                              "succeeded, 1 failed\r\n"));
}

// Relative paths are the manifest's folder's, so the batch runs from any
// directory.
TEST_F(BatchTest, PathsAreTakenFromTheManifestsFolder) {
  SmallSet(2);
  std::filesystem::create_directory(dir_ + "elsewhere");
  const ProgramResult r =
      runProgram(FIELDSEARCH_PATH " batch run ../m.jsonl --out r.jsonl", dir_ + "elsewhere");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::map<std::size_t, nlohmann::json> lines = linesOf(dir_ + "elsewhere/r.jsonl");
  EXPECT_EQ(lines.at(1)["record"], "set/0001.h5");
  EXPECT_EQ(timeless(lines.at(1)["result"]), timeless(SingleRun(1)));
}

// A real batch process killed with SIGKILL part-way, then restarted: every
// item ends with exactly one whole line, each equal to its record's own run.
TEST_F(BatchTest, SurvivesSigkillPartWay) {
  constexpr int kRecords = 3;
  constexpr std::size_t kItems = 150;
  SmallSet(kRecords);
  std::string manifest;
  for (std::size_t i = 0; i < kItems; ++i) manifest += "\"set/" + SetName(static_cast<int>(i % kRecords)) + "\"\n";
  Write("m.jsonl", manifest);
  std::vector<nlohmann::json> expected;
  for (int i = 0; i < kRecords; ++i) expected.push_back(timeless(SingleRun(i)));

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0 || chdir(dir_.c_str()) != 0) {
      _exit(127);
    }
    execl(FIELDSEARCH_PATH, "fieldsearch", "batch", "run", "m.jsonl", "--out", "r.jsonl", "-j", "2",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Killed once some lines are out, long before all are.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::size_t written = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = readFile(dir_ + "r.jsonl");
    written = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (written >= 10) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the batch ended before it was killed, after " << written << " lines";
  const std::size_t before = readResults(dir_ + "r.jsonl").lines.size();
  ASSERT_LT(before, kItems);

  const ProgramResult r = Run("batch run m.jsonl --out r.jsonl -j 2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("(" + std::to_string(before) + " from an earlier run)"));
  const std::map<std::size_t, nlohmann::json> lines = linesOf(dir_ + "r.jsonl");
  ASSERT_EQ(lines.size(), kItems);
  for (const auto& [index, line] : lines) {
    EXPECT_EQ(timeless(line["result"]), expected[index % kRecords]) << "item " << index;
  }
}

}  // namespace
