#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace fieldpot {

// Checks for numeric command-line options that say what is wrong in the
// user's words, "--noise: expected a number from 0 to 1, got nan", and
// refuse NaN, infinities and text that is not a number at all (CLI11's own
// range checks let NaN through and word their refusals for programmers).

// The most records of a synthetic set (synth --count) and folds (train --folds).
constexpr long long kMaxCount = 1000000;

// A finite number in [low, high].
CLI::Validator numberIn(double low, double high);

// A whole number in [low, high], written in decimal digits.
CLI::Validator wholeIn(long long low, long long high);

}  // namespace fieldpot
