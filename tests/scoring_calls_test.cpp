// What the four scoring calls (SetGrass, SetLines, SetEllipsis, SetLoss)
// promise alike, checked on each: it writes only its own result, refuses an
// empty table with Armadillo's bounds error, and leaves its arguments and the
// record as they were, bit for bit, whether it returns or throws.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fieldpot/InferenceLoss.h"
#include "fieldpot/Potentials.h"
#include "tests/support/ArmaErrors.h"
#include "tests/support/CoreCalls.h"
#include "tests/support/Numbers.h"

namespace {

using namespace fieldpot::testsupport;

// Where the calls write.
struct Results {
  Potentials pot;
  InferenceLoss loss;
};

enum class Result { Grass, VerLines, HorLines, Ellipsis, Loss };
constexpr Result kResults[] = {Result::Grass, Result::VerLines, Result::HorLines, Result::Ellipsis, Result::Loss};

const char* nameOf(Result r) {
  switch (r) {
    case Result::Grass: return "grassPot";
    case Result::VerLines: return "verLinesPot";
    case Result::HorLines: return "horLinesPot";
    case Result::Ellipsis: return "ellipsisPot";
    case Result::Loss: return "loss";
  }
  return "?";
}

arma::Col<double> valuesOf(const Results& results, Result r) {
  switch (r) {
    case Result::Grass: return results.pot.grassPot;
    case Result::VerLines: return results.pot.verLinesPot;
    case Result::HorLines: return results.pot.horLinesPot;
    case Result::Ellipsis: return results.pot.ellipsisPot;
    case Result::Loss: return arma::Col<double>{results.loss.loss};
  }
  return {};
}

// Every result filled with a value of its own that no call computes on these
// records (their potentials and losses lie within -2..2).
Results sentinelResults() {
  Results results;
  results.pot.grassPot.fill(1001.5);
  results.pot.verLinesPot.fill(1002.5);
  results.pot.horLinesPot.fill(1003.5);
  results.pot.ellipsisPot.fill(1004.5);
  results.loss.loss = 1005.5;
  return results;
}

bool sameValues(const arma::Col<double>& a, const arma::Col<double>& b) {
  if (a.n_elem != b.n_elem) return false;
  for (arma::uword i = 0; i < a.n_elem; ++i) {
    if (!sameBits(a(i), b(i))) return false;
  }
  return true;
}

// An accumulator of the record.
struct Table {
  const char* name;
  arma::Mat<long long>& (ImageFeat::*get)();
};

struct Call {
  const char* name;
  void (*run)(CallInputs&, Results&);
  std::vector<Result> own;         // what it writes
  std::vector<Table> tables;       // the accumulators it reads
  const char* emptyTableError;     // what it throws when one of them is empty
  bool keepsResultOnError;         // a throw leaves its own result as it was
  std::vector<Variant> throwsOn;   // the spoilt inputs it refuses
};

void PrintTo(const Call& call, std::ostream* os) { *os << call.name; }

bool owns(const Call& call, Result r) {
  for (Result own : call.own) {
    if (own == r) return true;
  }
  return false;
}

// Every result the call does not own still holds its sentinel, bit for bit.
void expectOthersUntouched(const Call& call, const Results& results) {
  const Results sentinels = sentinelResults();
  for (Result r : kResults) {
    if (owns(call, r)) continue;
    EXPECT_TRUE(sameValues(valuesOf(results, r), valuesOf(sentinels, r))) << nameOf(r) << " changed";
  }
}

// Which spoilt inputs each call refuses (see CoreCalls.cpp for the variants):
// - short vectors: every call needs all 8 rays.
// - bounds outside the tables: SetGrass and SetLoss look at rectangles that
//   come out empty (columns 1..-1, rows 9..-3), and an empty rectangle is 0
//   without a read; SetLines meets candidate ray 1, whose strip starts at
//   column 0, and SetEllipsis reads the cubes at top 0, before their first row.
// - reversed ranges: only SetLines builds a column per candidate range, and
//   left 4..2 runs back by two.
// - an empty record: every call reads a table.
// - refused cubes give every derived position 1: SetLines meets candidate
//   ray 1 again; SetEllipsis's rings all shrink to nothing.
const Call kCalls[] = {
    {"SetGrass",
     [](CallInputs& in, Results& out) { out.pot.SetGrass(in.feat, in.rays, in.grassWeights); },
     {Result::Grass},
     {{"grass", &ImageFeat::GetGrassAccum}, {"non-grass", &ImageFeat::GetNonGrassAccum}},
     kMatBounds,
     false,
     {Variant::ShortVectors, Variant::EmptyRecord}},
    {"SetLines",
     [](CallInputs& in, Results& out) { out.pot.SetLines(in.feat, in.rays, in.verWeights, in.horWeights); },
     {Result::VerLines, Result::HorLines},
     {{"vertical lines", &ImageFeat::GetVpVerLinesAccum}, {"horizontal lines", &ImageFeat::GetVpHorLinesAccum}},
     kElemBounds,
     false,
     {Variant::ShortVectors, Variant::OutsideTables, Variant::ReversedRanges, Variant::EmptyRecord,
      Variant::RefusedSlices}},
    {"SetEllipsis",
     [](CallInputs& in, Results& out) { out.pot.SetEllipsis(in.feat, in.rays, in.ellipsisWeights); },
     {Result::Ellipsis},
     {{"ellipsis", &ImageFeat::GetEllipsisAccum}, {"circle", &ImageFeat::GetCircleAccum}},
     kMatBounds,
     false,
     {Variant::ShortVectors, Variant::OutsideTables, Variant::EmptyRecord}},
    {"SetLoss",
     [](CallInputs& in, Results& out) { out.loss.SetLoss(in.feat, in.rays, 1); },
     {Result::Loss},
     {{"field", &ImageFeat::GetFieldAccum}, {"non-field", &ImageFeat::GetNonFieldAccum}},
     kMatBounds,
     true,
     {Variant::ShortVectors, Variant::EmptyRecord}},
};

class ScoringCall : public ::testing::TestWithParam<Call> {};

INSTANTIATE_TEST_SUITE_P(, ScoringCall, ::testing::ValuesIn(kCalls),
                         [](const ::testing::TestParamInfo<Call>& info) { return std::string(info.param.name); });

TEST_P(ScoringCall, WritesOnlyItsOwnResult) {
  const Call& call = GetParam();
  for (const auto& variant : inputVariants()) {
    SCOPED_TRACE(variant.what);
    CallInputs in = inputsOf(variant.id);
    Results results = sentinelResults();
    const Results sentinels = results;
    const std::string error = errorOf([&] { call.run(in, results); });
    expectOthersUntouched(call, results);
    if (!error.empty()) continue;
    // Returned: every entry of its own result is written, at its size.
    for (Result r : call.own) {
      const arma::Col<double> got = valuesOf(results, r);
      const arma::Col<double> sentinel = valuesOf(sentinels, r);
      ASSERT_EQ(got.n_elem, sentinel.n_elem) << nameOf(r);
      for (arma::uword i = 0; i < got.n_elem; ++i) {
        EXPECT_FALSE(sameBits(got(i), sentinel(i))) << nameOf(r) << " entry " << i << " not written";
      }
    }
  }
}

TEST_P(ScoringCall, RefusesAnEmptyTableWithArmadillosBoundsError) {
  const Call& call = GetParam();
  const struct { arma::uword rows, cols; } shapes[] = {{0, 0}, {0, 8}, {8, 0}};
  for (const Table& table : call.tables) {
    for (const auto& shape : shapes) {
      SCOPED_TRACE(testing::Message() << table.name << " table of " << shape.rows << " x " << shape.cols);
      CallInputs in = validInputs();
      (in.feat.*table.get)().set_size(shape.rows, shape.cols);
      Results results = sentinelResults();
      expectArmaError([&] { call.run(in, results); }, call.emptyTableError);
      expectOthersUntouched(call, results);
      if (call.keepsResultOnError) {
        for (Result r : call.own) {
          EXPECT_TRUE(sameValues(valuesOf(results, r), valuesOf(sentinelResults(), r))) << nameOf(r) << " changed";
        }
      }
    }
  }
}

TEST_P(ScoringCall, LeavesArgumentsAndRecordAsTheyWere) {
  const Call& call = GetParam();
  expectInputsUnchanged(
      [&](CallInputs& in) {
        Results results;
        call.run(in, results);
      },
      call.throwsOn);
}

}  // namespace
