// fieldsearch train, run as a program on small synthetic records: what it
// writes against the library's training, its refusals, and an interrupted
// run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "featio/RecordFile.h"
#include "learn/CrossValidation.h"
#include "learn/LayoutFeatures.h"
#include "learn/StructuralSvm.h"
#include "search/WeightsFile.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScratchDir.h"

namespace fieldpot {
namespace {

using ::testing::HasSubstr;
using testsupport::ProgramResult;
using testsupport::readFile;
using testsupport::runProgram;

// The exit status each refusal case below expects from fieldsearch; any other status fails that
// case.
constexpr int kError = 2;

// Each test gets its own scratch directory dir_, in which the program runs and relative paths such
// as set/0000.h5 resolve.
class TrainCommandTest : public testsupport::ScratchDirTest {
protected:
  // Runs the built fieldsearch binary with args appended to its path as one command line in dir_,
  // and returns its exit status and captured standard output and error.
  ProgramResult Run(const std::string& args) const { return runProgram(FIELDSEARCH_PATH " " + args, dir_); }

  // Four records of 40 rays and about 2000 layouts: set/0000.h5 ... 0003.h5,
  // the hard stadium through partial views (the views today's fans cover).
  std::vector<std::string> SmallSet() const {
    // A failed synth is only an expectation failure here, so the test goes on and fails later on
    // the missing records, with synth's error shown.
    const ProgramResult r = Run("synth --count 4 -o set --rays 40 --layouts 2000 --preset hard --partial");
    EXPECT_EQ(r.status, 0) << r.err;
    return {"set/0000.h5", "set/0001.h5", "set/0002.h5", "set/0003.h5"};
  }
};

// Each path is followed by a space, so callers append the next argument directly, as in
// joined(paths) + "-o w.json".
std::string joined(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) out += p + " ";
  return out;
}

TEST_F(TrainCommandTest, CrossValidatesWritesTheLibrarysWeightsAndSaysWhichCItChose) {
  const std::vector<std::string> paths = SmallSet();
  // Two folds times two values of C gives four fold runs: with four records each fold trains on 2
  // and validates on 2.
  const ProgramResult r = Run("train " + joined(paths) + "-o w.json --folds 2 --C-grid 10 1000 --threads 2");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // no terminal, no progress
  EXPECT_THAT(r.out, HasSubstr("C 10, fold 1 of 2 (2 training, 2 validation records, "));
  EXPECT_THAT(r.out, HasSubstr("C 1000, fold 2 of 2 (2 training, 2 validation records, "));
  EXPECT_THAT(r.out, HasSubstr("C 1000 over all folds: IoU_part "));
  EXPECT_THAT(r.out, HasSubstr("wrote w.json\n"));

  // The same records are loaded in this process and cross-validated through the library, so the
  // command's chosen C and written weights can be checked against the library's own results.
  std::vector<Record> records;
  for (const std::string& p : paths) records.push_back(loadRecord(dir_ + p));
  // The pointers are taken only after records is fully filled, so no later push_back can move the
  // records they point to.
  std::vector<const Record*> all;
  for (const Record& record : records) all.push_back(&record);
  TrainOptions options;
  options.threads = 1;
  const CrossValidationResult cv = crossValidate(all, 2, {10, 1000}, options);
  // Two folds for each of the two values of C.
  ASSERT_EQ(cv.folds.size(), 4u);
  char chosen[64];
  // Formats chosenC with %g as the command is expected to print it, so 10 prints as "10" and 1000
  // as "1000".
  std::snprintf(chosen, sizeof chosen, "chosen C: %g (the highest mean IoU_part)\n", cv.chosenC);
  EXPECT_THAT(r.out, HasSubstr(chosen));
  options.C = cv.chosenC;
  // Another thread count, the same weights to the last bit (JSON keeps them).
  const arma::vec expected = weightVector(trainWeights(all, options).weights);
  const arma::vec written = weightVector(readWeightsFile(dir_ + "w.json"));
  // Each of the kFeatureCount weights must match exactly, not within a tolerance; k is streamed so
  // a failure names the index.
  for (arma::uword k = 0; k < kFeatureCount; ++k) EXPECT_EQ(written(k), expected(k)) << k;
  EXPECT_FALSE(readWeightsFile(dir_ + "w.json").useLoss);
}

TEST_F(TrainCommandTest, RefusalsAreOneLineAndWriteNothing) {
  const std::vector<std::string> paths = SmallSet();
  // A record stripped of its truth and homography, written as untrue.h5, so one case can name a
  // record that cannot be trained on.
  Record bare = loadRecord(dir_ + paths[0]);
  bare.truth.reset();
  bare.homography.reset();
  writeRecord(dir_ + "untrue.h5", bare);
  const std::string set = joined(paths);
  // Each case pairs the arguments with the exact single line expected on standard error.
  const struct {
    std::string args;
    std::string line;
  } cases[] = {
      {"train -o w.json", "fieldsearch: records is required"},
      {"train " + set, "fieldsearch: --output is required"},
      {"train " + set + "untrue.h5 -o w.json",
       "fieldsearch: untrue.h5: cannot train: no truth: a training record needs its true layout"},
      {"train missing.h5 -o w.json", "fieldsearch: missing.h5: cannot open: No such file or directory"},
      {"train " + set + "-o w.json --folds 1", "fieldsearch: --folds: expected a whole number from 2 to 1000000, got 1"},
      {"train " + set + "-o w.json --folds 5", "fieldsearch: 5 folds of 4 records: at most one fold per record"},
      {"train " + set + "-o w.json --C nan", "fieldsearch: --C: expected a number from 1e-12 to 1e+12, got nan"},
      {"train " + set + "-o w.json --C inf", "fieldsearch: --C: expected a number from 1e-12 to 1e+12, got inf"},
      {"train " + set + "-o w.json --C 0", "fieldsearch: --C: expected a number from 1e-12 to 1e+12, got 0"},
      {"train " + set + "-o w.json --C 1 --folds 2", "fieldsearch: --C excludes --folds"},
      {"train " + set + "-o w.json --C-grid 1 2", "fieldsearch: --C-grid requires --folds"},
      {"train " + set + "-o w.json --folds 2 --C-grid 1 nan",
       "fieldsearch: --C-grid: expected a number from 1e-12 to 1e+12, got nan"},
      {"train " + set + "-o w.json --threads 0", "fieldsearch: --threads: expected a whole number from 1 to 256, got 0"},
      {"train " + set + "-o w.json --epsilon 0", "fieldsearch: --epsilon: expected a number from 1e-12 to 1, got 0"},
      {"train " + set + "-o nowhere/w.json", "fieldsearch: --output nowhere/w.json: the folder nowhere does not exist"},
  };
  // Every refusal must exit with kError, print nothing on standard output and exactly its one
  // line, with a newline, on standard error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ProgramResult r = Run(c.args);
    EXPECT_EQ(r.status, kError);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.line + "\n");
  }
  // Checked once after all cases, so none of the refusals, even those given a valid -o w.json, may
  // have created the output file.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "w.json"));
}

TEST_F(TrainCommandTest, AnInterruptedTrainingLeavesTheOldWeightsFile) {
  // Records of 200 rays and a large C train for many seconds: long enough to
  // be interrupted in the middle.
  ASSERT_EQ(Run("synth --count 10 -o big --preset hard --partial").status, 0);
  // Known content that must survive the interrupted run unchanged.
  Write("w.json", "old weights\n");
  // Started directly, not through sh, which would start it with SIGINT
  // ignored; output to /dev/null.
  std::vector<std::string> args{FIELDSEARCH_PATH, "train", "-o", dir_ + "w.json", "--C", "1e6", "--threads", "1"};
  // The records are given as full paths under dir_, since no working directory is set for the
  // spawned child.
  for (int i = 0; i < 10; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "big/%04d.h5", i);
    args.push_back(dir_ + name);
  }
  // The argv pointers point into the strings of args, which must stay alive until the spawn; the
  // list ends with nullptr as exec requires.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 1 and 2 in the child are opened on /dev/null, so nothing it prints reaches the
  // test's output.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // argv[0] is a full path, so posix_spawn runs it without a PATH search.
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The test relies on loading and training lasting longer than this one second, so the interrupt
  // lands in the middle of the run.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_EQ(kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);  // interrupted, not finished
  EXPECT_EQ(readFile(dir_ + "w.json"), "old weights\n");
  // The temporary name the weights would be written under is gone as well.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "w.json.part"));
}

}  // namespace
}  // namespace fieldpot
