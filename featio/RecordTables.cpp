/*
 * Converts between tables of per-cell counts and their two-dimensional prefix sums, and collects a
 * record's tables, initial tblr and cubes into a view. prefixSumsOfCounts builds an accumulator
 * while loading and rejects negative counts and totals past 64 bits. countsOfPrefixSums undoes it
 * for writing and rejects accumulators that no non-negative counts produce. Both throw
 * runtime_error as "where: name: problem".
 */
#include "featio/RecordTables.h"

#include <stdexcept>

#include "fieldpot/ReadOnly.h"

namespace fieldpot {

namespace {

// An empty `where` drops the "where: " prefix, leaving "name: problem".
[[noreturn]] void fail(const std::string& where, const std::string& name, const std::string& problem) {
  throw std::runtime_error((where.empty() ? "" : where + ": ") + name + ": " + problem);
}

std::string at(arma::uword i, arma::uword j) { return "[" + std::to_string(i) + ", " + std::to_string(j) + "]"; }

}  // namespace

// Each entry is the previous row's entry plus a running row sum; counts are
// non-negative, so every partial sum is at most the grand total and one
// overflow test per addition catches a total past 64 bits.
arma::Mat<long long> prefixSumsOfCounts(const long long* counts, arma::uword rows, arma::uword cols,
                                        const std::string& where, const std::string& name) {
  arma::Mat<long long> sums(rows, cols);
  for (arma::uword i = 0; i < rows; ++i) {
    long long rowSum = 0;
    for (arma::uword j = 0; j < cols; ++j) {
      // `counts` is row-major: cell (i, j) sits at i * cols + j.
      const long long count = counts[i * cols + j];
      if (count < 0) fail(where, name, "negative count " + std::to_string(count) + " at " + at(i, j));
      long long sum = 0;
      // Example: counts [[1, 2], [3, 4]] give row 0 sums 1, 3, then row 1 sums 1 + 3 = 4 and 3 + 7
      // = 10.
      if (__builtin_add_overflow(rowSum, count, &rowSum) ||
          __builtin_add_overflow(i > 0 ? sums(i - 1, j) : 0LL, rowSum, &sum)) {
        fail(where, name, "the counts sum past 2^63 - 1");
      }
      sums(i, j) = sum;
    }
  }
  return sums;
}

arma::Col<long long> countsOfPrefixSums(const arma::Mat<long long>& sums, const std::string& where,
                                        const std::string& name) {
  const arma::uword cols = sums.n_cols;
  arma::Col<long long> cells(sums.n_elem);
  for (arma::uword i = 0; i < sums.n_rows; ++i) {
    for (arma::uword j = 0; j < cols; ++j) {
      const long long above = i > 0 ? sums(i - 1, j) : 0;
      const long long left = j > 0 ? sums(i, j - 1) : 0;
      const long long corner = i > 0 && j > 0 ? sums(i - 1, j - 1) : 0;
      long long rowPart = 0;
      long long count = 0;
      // The count is sums(i, j) - above - (left - corner), each step overflow-checked; for the
      // example's cell (1, 1), 10 - 3 - (4 - 1) = 4.
      if (__builtin_sub_overflow(sums(i, j), above, &rowPart) || __builtin_sub_overflow(left, corner, &count) ||
          __builtin_sub_overflow(rowPart, count, &count) || count < 0) {
        fail(where, name, "not the prefix sums of non-negative counts (cell " + at(i, j) + ")");
      }
      // Written in the same row-major order that prefixSumsOfCounts reads.
      cells(i * cols + j) = count;
    }
  }
  return cells;
}

SearchSpaceView searchSpaceViewOf(const Record& record) {
  ImageFeat& feat = readOnly(record.feat);
  SearchSpaceView view;
  // Keeps the iterator loop below from writing past view.tables.
  static_assert(kRecordTables.size() == std::tuple_size<decltype(view.tables)>::value, "one entry a table");
  auto entry = view.tables.begin();
  // Each entry points into record.feat, so the view is usable only while the record lives.
  for (const RecordTable& table : kRecordTables) *entry++ = {table.name, &(feat.*table.accumulator)()};
  view.tblr = &feat.GetInitialTblr();
  auto cube = view.cubes.begin();
  for (const CubeAccessor accessor : kRecordCubes) *cube++ = &(feat.*accessor)();
  return view;
}

}  // namespace fieldpot
