#pragma once

// Shared test fixture: records built from small grids of cell counts, a
// brute-force rectangle sum to check against, and a check for Armadillo's
// errors (type, exact message and the printed "error: " line).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <armadillo>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <utility>

namespace testrec {

using Cells = arma::Mat<long long>;

// Inclusive 2-D prefix sums: entry (i, j) is the sum of cells (0..i, 0..j).
inline arma::Mat<long long> prefixSums(const Cells& cells) {
  arma::Mat<long long> acc(cells.n_rows, cells.n_cols, arma::fill::zeros);
  for (arma::uword i = 0; i < cells.n_rows; ++i) {
    for (arma::uword j = 0; j < cells.n_cols; ++j) {
      long long s = cells(i, j);
      if (i > 0) s += acc(i - 1, j);
      if (j > 0) s += acc(i, j - 1);
      if (i > 0 && j > 0) s -= acc(i - 1, j - 1);
      acc(i, j) = s;
    }
  }
  return acc;
}

// Sum of cells in rows [r0, r1) and columns [c0, c1), 0-based; empty ranges
// give 0. This is what a rectangle between ray positions r0, r1 and c0, c1
// holds.
inline long long cellSum(const Cells& cells, long long r0, long long r1, long long c0, long long c1) {
  long long s = 0;
  for (long long i = r0; i < r1; ++i) {
    for (long long j = c0; j < c1; ++j) {
      s += cells(static_cast<arma::uword>(i), static_cast<arma::uword>(j));
    }
  }
  return s;
}

// Four-corner value of an arbitrary (possibly reversed) range: a reversed axis
// flips the sign of the sum over its swapped range.
inline long long signedCellSum(const Cells& cells, long long r0, long long r1, long long c0, long long c1) {
  long long sign = 1;
  if (r0 > r1) { std::swap(r0, r1); sign = -sign; }
  if (c0 > c1) { std::swap(c0, c1); sign = -sign; }
  return sign * cellSum(cells, r0, r1, c0, c1);
}

// Random counts in 0..maxCount with row 0 and column 0 left empty, as a record
// built from ray cells has them.
inline Cells randomCells(arma::uword rows, arma::uword cols, unsigned seed, long long maxCount = 9) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<long long> count(0, maxCount);
  Cells cells(rows, cols, arma::fill::zeros);
  for (arma::uword i = 1; i < rows; ++i) {
    for (arma::uword j = 1; j < cols; ++j) {
      cells(i, j) = count(gen);
    }
  }
  return cells;
}

// Captures what is written to a stream while alive: Armadillo's error stream
// (std::cerr) or the lookups' standard output.
class StreamCapture {
public:
  explicit StreamCapture(std::ostream& stream) : stream_(stream), old_(stream.rdbuf(buffer_.rdbuf())) {}
  ~StreamCapture() { stream_.rdbuf(old_); }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;
  std::string text() const { return buffer_.str(); }

private:
  std::ostringstream buffer_;
  std::ostream& stream_;
  std::streambuf* old_;
};

// Captures standard output while alive.
class StdoutCapture : public StreamCapture {
public:
  StdoutCapture() : StreamCapture(std::cout) {}
};

// Expects call() to throw std::logic_error whose message is exactly `message`,
// after Armadillo has printed "error: <message>".
inline void expectArmaError(const std::function<void()>& call, const std::string& message) {
  StreamCapture capture(std::cerr);
  try {
    call();
    ADD_FAILURE() << "expected std::logic_error \"" << message << "\", nothing was thrown";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), message);
    EXPECT_THAT(capture.text(), ::testing::HasSubstr("error: " + message + "\n"));
  }
}

// Caps the process's address space at its current size plus `headroom` while
// alive, so that building a column of billions of entries fails at once with
// std::bad_alloc instead of taking the machine's memory.
class AddressSpaceCap {
public:
  explicit AddressSpaceCap(unsigned long long headroom) {
    getrlimit(RLIMIT_AS, &old_);
    unsigned long long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit cap = old_;
    const unsigned long long pageSize = static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    const unsigned long long wanted = pages * pageSize + headroom;
    cap.rlim_cur = std::min<rlim_t>(old_.rlim_cur, wanted);
    setrlimit(RLIMIT_AS, &cap);
  }
  ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &old_); }
  AddressSpaceCap(const AddressSpaceCap&) = delete;
  AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

private:
  rlimit old_{};
};

inline constexpr char kMatBounds[] = "Mat::operator(): index out of bounds";
inline constexpr char kElemBounds[] = "Mat::elem(): index out of bounds";
inline constexpr char kCubeBounds[] = "Cube::operator(): index out of bounds";

}  // namespace testrec
