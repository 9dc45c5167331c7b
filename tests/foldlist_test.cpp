// Runs the built foldlist program and compares its whole output.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/RunProgram.h"

namespace {

using namespace fieldpot::testsupport;

// Fold 1 validates on samples 0 to 8 and trains on 9 to 16, and fold 2 swaps the two groups; each
// fold ends with a line holding a single space.
const char kExpected[] =
    "val size: 9\n"
    "fold 1\n"
    "val 0\nval 1\nval 2\nval 3\nval 4\nval 5\nval 6\nval 7\nval 8\n"
    "train 9\ntrain 10\ntrain 11\ntrain 12\ntrain 13\ntrain 14\ntrain 15\ntrain 16\n"
    " \n"
    "fold 2\n"
    "train 0\ntrain 1\ntrain 2\ntrain 3\ntrain 4\ntrain 5\ntrain 6\ntrain 7\ntrain 8\n"
    "val 9\nval 10\nval 11\nval 12\nval 13\nval 14\nval 15\nval 16\n"
    " \n";

TEST(Foldlist, PrintsTheTwoFoldSplitOfSeventeenSamples) {
  const ProgramResult r = runProgram(FOLDLIST_PATH);
  EXPECT_EQ(r.out, kExpected);
  EXPECT_EQ(r.status, 0);
}

TEST(Foldlist, IgnoresItsArguments) {
  // The "--folds 5" request must not change the split: the output has to match the two-fold text
  // exactly.
  const ProgramResult r = runProgram(std::string(FOLDLIST_PATH) + " --folds 5 extra");
  EXPECT_EQ(r.out, kExpected);
  EXPECT_EQ(r.status, 0);
}

}  // namespace
