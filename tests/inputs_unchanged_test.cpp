// Every public call only reads its arguments and the record: after the call,
// whether it returned or threw, each argument vector and each member of the
// record is identical, bit for bit, to a deep copy taken before it.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "fieldpot/ImageFeat.h"
#include "fieldpot/InferenceLoss.h"
#include "fieldpot/Potentials.h"
#include "fieldpot/PotentialsHelpFunctions.h"
#include "fieldpot/RayIntervals.h"
#include "tests/support/Numbers.h"
#include "tests/support/Records.h"
#include "tests/support/StreamCapture.h"

namespace {

using namespace fieldpot::testsupport;
using U64Col = arma::Col<unsigned long long>;
constexpr arma::uword kSide = 8;
constexpr long long kBeyond32 = 1LL << 32;

// Everything any call reads.
struct Inputs {
  ImageFeat feat;
  arma::Col<long long> rays;
  arma::Col<double> grassWeights, verWeights, horWeights, ellipsisWeights;
  U64Col r0, r1, c0, c1;
  int p = 3, q = 6, k = 2;
};

// Derived positions spread evenly between the two boundary rays, so that every
// one is a usable bound.
arma::Cube<long long> evenCube(long long aFirst, long long aLast, long long bFirst, long long bLast,
                               arma::uword slices) {
  arma::Cube<long long> cube(aLast - aFirst + 1, bLast - bFirst + 1, slices);
  for (arma::uword s = 0; s < slices; ++s)
    for (long long a = aFirst; a <= aLast; ++a)
      for (long long b = bFirst; b <= bLast; ++b)
        cube(a - aFirst, b - bFirst, s) =
            a + (b - a) * static_cast<long long>(s + 1) / static_cast<long long>(slices + 1);
  return cube;
}

// An 8 x 8 record and a set of layouts that every call accepts.
Inputs validInputs() {
  const unsigned seed = 20261213;
  Inputs in;
  ImageFeat& f = in.feat;
  f.GetGrassAccum() = prefixSums(randomCells(kSide, kSide, seed));
  f.GetNonGrassAccum() = prefixSums(randomCells(kSide, kSide, seed + 1));
  f.GetInitialTblr() = {2, 4, 5, 7, 2, 4, 5, 7};
  f.GetVpHorLinesAccum() = prefixSums(randomCells(kSide, kSide, seed + 2));
  f.GetVpVerLinesAccum() = prefixSums(randomCells(kSide, kSide, seed + 3));
  f.GetHorRayPos() = evenCube(2, 4, 5, 7, 4);
  f.GetVerRayPos() = evenCube(2, 4, 5, 7, 5);
  f.GetHorRayPosEllipsis() = evenCube(2, 4, 5, 7, 4);
  f.GetVerRayPosEllipsis() = evenCube(2, 4, 5, 7, 8);
  f.GetEllipsisAccum() = prefixSums(randomCells(kSide, kSide, seed + 4));
  f.GetCircleAccum() = prefixSums(randomCells(kSide, kSide, seed + 5));
  f.GetFieldAccum() = prefixSums(randomCells(kSide, kSide, seed + 6));
  f.GetNonFieldAccum() = prefixSums(randomCells(kSide, kSide, seed + 7));
  in.rays = {2, 4, 5, 7, 2, 4, 5, 7};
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

struct Variant {
  const char* what;
  bool valid;  // every call returns normally
  std::function<void(Inputs&)> change;
};

const Variant kVariants[] = {
    {"a set of layouts", true, [](Inputs&) {}},
    {"one layout", true, [](Inputs& in) { in.rays = {3, 3, 6, 6, 3, 3, 6, 6}; }},
    {"entries beyond 32 bits, infinite and NaN weights", true,
     [](Inputs& in) {
       in.rays = {2 + kBeyond32, 4 - 3 * kBeyond32, 5, 7 + (1LL << 62), 2, 4, 5 - kBeyond32, 7};
       in.grassWeights = {kInf, -kInf, kNaN, -0.0};
       in.verWeights.fill(kNaN);
       in.horWeights.fill(-kInf);
       in.ellipsisWeights = {kInf, kNaN, std::numeric_limits<double>::denorm_min()};
     }},
    {"short vectors", false,
     [](Inputs& in) {
       in.rays.resize(7);
       in.grassWeights.resize(2);
       in.verWeights.resize(3);
       in.horWeights.resize(9);
       in.ellipsisWeights.resize(1);
       in.r0 = {2, 3};
       in.feat.GetInitialTblr().resize(2);
     }},
    {"bounds outside the tables", false,
     [](Inputs& in) {
       in.rays = {0, 9, -3, 40, 1, 1, 9, std::numeric_limits<long long>::max()};
       in.c1 = {4, 5, 60};
       in.p = 100;
       in.k = 0;
     }},
    {"reversed ranges", false, [](Inputs& in) { in.rays = {4, 2, 7, 5, 4, 2, 7, 5}; }},
    {"an empty record", false, [](Inputs& in) { in.feat = ImageFeat(); }},
    {"cubes with slice counts the lookups refuse", false,
     [](Inputs& in) {
       in.feat.GetHorRayPos() = evenCube(2, 4, 5, 7, 3);
       in.feat.GetVerRayPos() = evenCube(2, 4, 5, 7, 8);
       in.feat.GetHorRayPosEllipsis() = evenCube(2, 4, 5, 7, 6);
       in.feat.GetVerRayPosEllipsis() = evenCube(2, 4, 5, 7, 5);
     }},
};

struct Call {
  const char* what;
  std::function<void(Inputs&)> run;
};

const Call kCalls[] = {
    {"SetGrass", [](Inputs& in) { Potentials().SetGrass(in.feat, in.rays, in.grassWeights); }},
    {"SetLines", [](Inputs& in) { Potentials().SetLines(in.feat, in.rays, in.verWeights, in.horWeights); }},
    {"SetEllipsis", [](Inputs& in) { Potentials().SetEllipsis(in.feat, in.rays, in.ellipsisWeights); }},
    {"SetLoss", [](Inputs& in) { InferenceLoss().SetLoss(in.feat, in.rays, 1); }},
    {"accumLookUp",
     [](Inputs& in) {
       for (const arma::Mat<long long>* A :
            {&in.feat.GetGrassAccum(), &in.feat.GetNonGrassAccum(), &in.feat.GetEllipsisAccum(),
             &in.feat.GetCircleAccum(), &in.feat.GetFieldAccum(), &in.feat.GetNonFieldAccum()}) {
         accumLookUp(*A, in.p, in.q, in.k, in.q + 1);
       }
     }},
    {"accumLookUpLines",
     [](Inputs& in) {
       accumLookUpLines(in.feat.GetVpHorLinesAccum(), in.r0, in.r1, in.c0, in.c1);
       arma::Col<double> totals;
       accumLookUpLines(totals, in.feat.GetVpVerLinesAccum(), in.c0, in.c1, in.r0, in.r1);
     }},
    {"getRayPosFromCR",
     [](Inputs& in) {
       getRayPosFromCR(in.feat.GetHorRayPos(), in.p, in.q, in.feat.GetInitialTblr(), in.k);
       getRayPosFromCR(in.feat.GetVerRayPos(), in.p, in.q, in.feat.GetInitialTblr(), in.k);
     }},
    {"getRayPosFromCrEllipsis",
     [](Inputs& in) {
       getRayPosFromCrEllipsis(in.feat.GetHorRayPosEllipsis(), in.p, in.q, in.feat.GetInitialTblr(), in.k);
       getRayPosFromCrEllipsis(in.feat.GetVerRayPosEllipsis(), in.p, in.q, in.feat.GetInitialTblr(), in.k);
     }},
    {"RayIntervals(tblr, bound)", [](Inputs& in) { RayIntervals node(in.rays, 1.5); }},
    {"RayIntervals::SetTblr", [](Inputs& in) { RayIntervals().SetTblr(in.rays); }},
};

// Equal shapes and equal bits in every element (so NaN matches NaN of the same
// bits, and -0.0 does not match 0.0).
template <typename eT>
bool sameBits(eT x, eT y) {
  return std::memcmp(&x, &y, sizeof x) == 0;
}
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

void expectIdentical(Inputs& before, Inputs& after) {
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

TEST(InputsUnchanged, EveryCallLeavesArgumentsAndRecordAsTheyWere) {
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.what);
    int failures = 0;
    for (const Call& call : kCalls) {
      SCOPED_TRACE(call.what);
      Inputs in = validInputs();
      variant.change(in);
      Inputs before = in;  // deep: Armadillo containers copy their elements
      std::string error;
      {
        const StreamCapture errors(std::cerr);
        const StdoutCapture output;
        try {
          call.run(in);
        } catch (const std::logic_error& e) {
          error = e.what();
        } catch (const std::bad_alloc& e) {
          error = e.what();
        }
      }
      if (variant.valid) {
        EXPECT_EQ(error, "");
      }
      failures += error.empty() ? 0 : 1;
      expectIdentical(before, in);
    }
    // The spoilt inputs do reach the failure paths.
    if (!variant.valid) {
      EXPECT_GT(failures, 0);
    }
  }
}

}  // namespace
