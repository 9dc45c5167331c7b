/*
 * Builds one set of inputs that every core call accepts and derives spoilt copies by applying a
 * single variant's change to a fresh copy of it. expectInputsUnchanged runs a call on each variant
 * through errorOf, checks whether it threw against the expected list, then compares every record
 * member and argument with a copy taken beforehand, shapes first and then element by element.
 */
#include "tests/support/CoreCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <limits>
#include <new>
#include <stdexcept>

#include "tests/support/Numbers.h"
#include "tests/support/Records.h"
#include "tests/support/StreamCapture.h"

namespace fieldpot::testsupport {

namespace {

// 2^32, added to ray entries so that they need more than 32 bits: 2 + 2^32 is 4294967298.
constexpr long long kBeyond32 = 1LL << 32;

// A cube over the valid inputs' intervals, of any slice count.
arma::Cube<long long> cubeOfSlices(arma::uword slices) {
  return positionCube(between(evenFractions(slices)), 2, 4, 5, 7, slices);
}

// Reads b at a's linear indices, so it is only reached after identical has matched the shapes; the
// && stops before it on any mismatch.
template <typename Container>
bool sameElements(const Container& a, const Container& b) {
  for (arma::uword i = 0; i < a.n_elem; ++i) {
    if (!sameBits(a(i), b(i))) return false;
  }
  return true;
}
template <typename eT>
bool identical(const arma::Mat<eT>& a, const arma::Mat<eT>& b) {
  return a.n_rows == b.n_rows && a.n_cols == b.n_cols && sameElements(a, b);
}
template <typename eT>
bool identical(const arma::Cube<eT>& a, const arma::Cube<eT>& b) {
  return a.n_rows == b.n_rows && a.n_cols == b.n_cols && a.n_slices == b.n_slices && sameElements(a, b);
}

}  // namespace

// The eight entries 2, 4, 5, 7 repeated serve as both the layout space of the record and the rays;
// the weights mix positive, negative, zero and NaN entries.
CallInputs validInputs() {
  const arma::Col<long long> space{2, 4, 5, 7, 2, 4, 5, 7};
  CallInputs in;
  in.feat = randomRecord(20261213, 8, space);
  in.rays = space;
  in.grassWeights = {1, -1, 0, kNaN};
  in.verWeights = {1, -1, 0, kNaN, 2, -2, 1};
  in.horWeights = {1, -1, 0, kNaN, 2, -2, 1, 0, 1, -1};
  in.ellipsisWeights = {1, 0, -1};
  in.r0 = {2};
  in.r1 = {5};
  in.c0 = {2, 3, 4};
  in.c1 = {4, 5, 6};
  return in;
}

// Built once on first use and reused. Each change is a captureless lambda, which converts to the
// plain function pointer InputVariant holds.
const std::vector<InputVariant>& inputVariants() {
  static const std::vector<InputVariant> variants = {
      {Variant::Set, "a set of layouts", [](CallInputs&) {}},
      {Variant::OneLayout, "one layout", [](CallInputs& in) { in.rays = {3, 3, 6, 6, 3, 3, 6, 6}; }},
      {Variant::Extremes, "entries beyond 32 bits, infinite and NaN weights",
       [](CallInputs& in) {
         // Entries shift by multiples of 2^32 and by 2^62, e.g. 4 - 3 * 2^32 = -12884901884, so
         // any narrowing to 32 bits would change them.
         in.rays = {2 + kBeyond32, 4 - 3 * kBeyond32, 5, 7 + (1LL << 62), 2, 4, 5 - kBeyond32, 7};
         in.grassWeights = {kInf, -kInf, kNaN, -0.0};
         in.verWeights.fill(kNaN);
         in.horWeights.fill(-kInf);
         in.ellipsisWeights = {kInf, kNaN, std::numeric_limits<double>::denorm_min()};
       }},
      {Variant::ShortVectors, "short vectors",
       [](CallInputs& in) {
         // Columns lose entries, down to 7 rays and one ellipsis weight, and the record's initial
         // tblr is cut to 2 entries, while r0 grows to 2 against r1's 1.
         in.rays.resize(7);
         in.grassWeights.resize(2);
         in.verWeights.resize(3);
         in.horWeights.resize(9);
         in.ellipsisWeights.resize(1);
         in.r0 = {2, 3};
         in.feat.GetInitialTblr().resize(2);
       }},
      {Variant::OutsideTables, "bounds outside the tables",
       [](CallInputs& in) {
         // Rays run from negative to LLONG_MAX, c1 reaches 60 in an 8 x 8 record, and p = 100 lies
         // far past the rays.
         in.rays = {0, 9, -3, 40, 1, 1, 9, std::numeric_limits<long long>::max()};
         in.c1 = {4, 5, 60};
         in.p = 100;
         in.k = 0;
       }},
      {Variant::ReversedRanges, "reversed ranges", [](CallInputs& in) { in.rays = {4, 2, 7, 5, 4, 2, 7, 5}; }},
      {Variant::EmptyRecord, "an empty record", [](CallInputs& in) { in.feat = ImageFeat(); }},
      {Variant::RefusedSlices, "cubes with slice counts the lookups refuse",
       [](CallInputs& in) {
         in.feat.GetHorRayPos() = cubeOfSlices(3);
         in.feat.GetVerRayPos() = cubeOfSlices(8);
         in.feat.GetHorRayPosEllipsis() = cubeOfSlices(6);
         in.feat.GetVerRayPosEllipsis() = cubeOfSlices(5);
       }},
  };
  return variants;
}

// The ids are distinct, so at most one change runs, and Set changes nothing.
CallInputs inputsOf(Variant id) {
  CallInputs in = validInputs();
  for (const InputVariant& variant : inputVariants()) {
    if (variant.id == id) variant.change(in);
  }
  return in;
}

// Both streams stay captured for the call's duration, which keeps Armadillo's printed errors out
// of the test log; exceptions of other types pass through to the caller.
std::string errorOf(const std::function<void()>& call) {
  const StreamCapture errors(std::cerr);
  const StdoutCapture output;
  try {
    call();
  } catch (const std::logic_error& e) {
    return e.what();
  } catch (const std::bad_alloc& e) {
    return e.what();
  }
  // Reached only when call() returned normally.
  return "";
}

namespace {

void expectSameInputs(CallInputs& before, CallInputs& after) {
  ImageFeat& b = before.feat;
  ImageFeat& a = after.feat;
  EXPECT_TRUE(identical(a.GetGrassAccum(), b.GetGrassAccum())) << "grass accumulator";
  EXPECT_TRUE(identical(a.GetNonGrassAccum(), b.GetNonGrassAccum())) << "non-grass accumulator";
  EXPECT_TRUE(identical<long long>(a.GetInitialTblr(), b.GetInitialTblr())) << "initial tblr";
  EXPECT_TRUE(identical(a.GetVpHorLinesAccum(), b.GetVpHorLinesAccum())) << "horizontal lines accumulator";
  EXPECT_TRUE(identical(a.GetVpVerLinesAccum(), b.GetVpVerLinesAccum())) << "vertical lines accumulator";
  EXPECT_TRUE(identical(a.GetHorRayPos(), b.GetHorRayPos())) << "horizontal ray-position cube";
  EXPECT_TRUE(identical(a.GetVerRayPos(), b.GetVerRayPos())) << "vertical ray-position cube";
  EXPECT_TRUE(identical(a.GetHorRayPosEllipsis(), b.GetHorRayPosEllipsis())) << "horizontal ellipsis cube";
  EXPECT_TRUE(identical(a.GetVerRayPosEllipsis(), b.GetVerRayPosEllipsis())) << "vertical ellipsis cube";
  EXPECT_TRUE(identical(a.GetEllipsisAccum(), b.GetEllipsisAccum())) << "ellipsis accumulator";
  EXPECT_TRUE(identical(a.GetCircleAccum(), b.GetCircleAccum())) << "circle accumulator";
  EXPECT_TRUE(identical(a.GetFieldAccum(), b.GetFieldAccum())) << "field accumulator";
  EXPECT_TRUE(identical(a.GetNonFieldAccum(), b.GetNonFieldAccum())) << "non-field accumulator";
  EXPECT_TRUE(identical<long long>(after.rays, before.rays)) << "rays";
  EXPECT_TRUE(identical<double>(after.grassWeights, before.grassWeights)) << "grass weights";
  EXPECT_TRUE(identical<double>(after.verWeights, before.verWeights)) << "vertical lines weights";
  EXPECT_TRUE(identical<double>(after.horWeights, before.horWeights)) << "horizontal lines weights";
  EXPECT_TRUE(identical<double>(after.ellipsisWeights, before.ellipsisWeights)) << "ellipsis weights";
  EXPECT_TRUE(identical<unsigned long long>(after.r0, before.r0)) << "r0";
  EXPECT_TRUE(identical<unsigned long long>(after.r1, before.r1)) << "r1";
  EXPECT_TRUE(identical<unsigned long long>(after.c0, before.c0)) << "c0";
  EXPECT_TRUE(identical<unsigned long long>(after.c1, before.c1)) << "c1";
}

}  // namespace

// A throw is expected exactly when the variant's id is in throwsOn, and the inputs are compared
// with their copy either way, so a call that fails partway must also have left them as they were.
void expectInputsUnchanged(const std::function<void(CallInputs&)>& call, const std::vector<Variant>& throwsOn) {
  for (const InputVariant& variant : inputVariants()) {
    SCOPED_TRACE(variant.what);
    CallInputs in = inputsOf(variant.id);
    CallInputs before = in;  // deep: Armadillo containers copy their elements
    const std::string error = errorOf([&] { call(in); });
    const bool throws = std::find(throwsOn.begin(), throwsOn.end(), variant.id) != throwsOn.end();
    if (throws) {
      EXPECT_NE(error, "") << "returned normally";
    } else {
      EXPECT_EQ(error, "");
    }
    expectSameInputs(before, in);
  }
}

}  // namespace fieldpot::testsupport
