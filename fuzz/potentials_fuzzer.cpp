// Feeds every public call of the library with a small record, ray vectors,
// weights and index columns built from the fuzz input. The only outcomes
// allowed are a normal return, std::logic_error (Armadillo's bounds and size
// errors) and std::bad_alloc; anything else escapes and ends the run, as do
// the sanitizers' reports, an argument or record that a call changed, and an
// allocation far beyond the small tables (libFuzzer's -malloc_limit_mb).
//
// Input layout, read front to back (missing bytes read as 0):
//   shape      rows, cols (one byte each, % 21) shared by the accumulators
//   8 x table  flag byte (odd: own rows, cols follow), then its entries,
//              column-major: grass, non-grass, horizontal lines, vertical
//              lines, ellipsis, circle, field, non-field
//   4 x cube   rows, cols (% 9), slices (% 10), entries: horizontal,
//              vertical, horizontal ellipsis, vertical ellipsis
//   vectors    initial tblr, rays, second tblr (length % 10, then integers);
//              grass, vertical lines, horizontal lines, ellipsis weights
//              (length % 5, % 8, % 11, % 4, then weights)
//   columns    four index columns (length % 21, then integers)
//   scalars    r0, r1, c0, c1, p, q, k, enabled (integers)
// An integer is one byte b < 192 standing for b - 64, or a byte >= 192
// followed by 8 bytes of any 64-bit value (little-endian). A weight is one
// byte: 0 NaN, 1 +inf, 2 -inf, 3 followed by 8 bytes of any double, else
// b - 128.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>

#include "fieldpot/ImageFeat.h"
#include "fieldpot/InferenceLoss.h"
#include "fieldpot/Potentials.h"
#include "fieldpot/PotentialsHelpFunctions.h"
#include "fieldpot/RayIntervals.h"
#include "fuzz/FuzzInput.h"

namespace {

// Small, but past the 16 entries Armadillo keeps inline, so that columns and
// tables also take the heap paths.
constexpr unsigned kMaxTable = 20;
constexpr unsigned kMaxCube = 8;
constexpr unsigned kMaxIndexColumn = 20;

class Input : public FuzzInput {
public:
  using FuzzInput::FuzzInput;

  arma::uword below(unsigned n) { return byte() % n; }

  template <typename T>
  arma::Col<T> column(unsigned maxLength) {
    arma::Col<T> col(below(maxLength + 1));
    for (arma::uword i = 0; i < col.n_elem; ++i) {
      col(i) = static_cast<T>(integer());
    }
    return col;
  }

  arma::Col<double> weights(unsigned maxLength) {
    arma::Col<double> col(below(maxLength + 1));
    for (arma::uword i = 0; i < col.n_elem; ++i) {
      col(i) = weight();
    }
    return col;
  }

  arma::Mat<long long> table(arma::uword rows, arma::uword cols) {
    if (byte() % 2 == 1) {
      rows = below(kMaxTable + 1);
      cols = below(kMaxTable + 1);
    }
    arma::Mat<long long> A(rows, cols);
    for (arma::uword j = 0; j < cols; ++j) {
      for (arma::uword i = 0; i < rows; ++i) {
        A(i, j) = integer();
      }
    }
    return A;
  }

  arma::Cube<long long> cube() {
    const arma::uword rows = below(kMaxCube + 1);
    const arma::uword cols = below(kMaxCube + 1);
    const arma::uword slices = below(10);
    arma::Cube<long long> C(rows, cols, slices);
    for (arma::uword k = 0; k < slices; ++k) {
      for (arma::uword j = 0; j < cols; ++j) {
        for (arma::uword i = 0; i < rows; ++i) {
          C(i, j, k) = integer();
        }
      }
    }
    return C;
  }
};

// Found a fault: stop with a line that says which.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "potentials_fuzzer: %s\n", what);
  std::abort();
}

template <typename Call>
void allowFailure(Call call) {
  try {
    call();
  } catch (const std::logic_error&) {
  } catch (const std::bad_alloc&) {
  }
}

template <typename T>
bool identical(const arma::Mat<T>& a, const arma::Mat<T>& b) {
  if (a.n_rows != b.n_rows || a.n_cols != b.n_cols) return false;
  for (arma::uword i = 0; i < a.n_elem; ++i) {
    if (std::memcmp(&a(i), &b(i), sizeof(T)) != 0) return false;
  }
  return true;
}

bool identical(const arma::Cube<long long>& a, const arma::Cube<long long>& b) {
  if (a.n_rows != b.n_rows || a.n_cols != b.n_cols || a.n_slices != b.n_slices) return false;
  for (arma::uword i = 0; i < a.n_elem; ++i) {
    if (a(i) != b(i)) return false;
  }
  return true;
}

bool identical(ImageFeat& a, ImageFeat& b) {
  return identical(a.GetGrassAccum(), b.GetGrassAccum()) &&
         identical(a.GetNonGrassAccum(), b.GetNonGrassAccum()) &&
         identical<long long>(a.GetInitialTblr(), b.GetInitialTblr()) &&
         identical(a.GetVpHorLinesAccum(), b.GetVpHorLinesAccum()) &&
         identical(a.GetVpVerLinesAccum(), b.GetVpVerLinesAccum()) &&
         identical(a.GetHorRayPos(), b.GetHorRayPos()) && identical(a.GetVerRayPos(), b.GetVerRayPos()) &&
         identical(a.GetHorRayPosEllipsis(), b.GetHorRayPosEllipsis()) &&
         identical(a.GetVerRayPosEllipsis(), b.GetVerRayPosEllipsis()) &&
         identical(a.GetEllipsisAccum(), b.GetEllipsisAccum()) &&
         identical(a.GetCircleAccum(), b.GetCircleAccum()) &&
         identical(a.GetFieldAccum(), b.GetFieldAccum()) &&
         identical(a.GetNonFieldAccum(), b.GetNonFieldAccum());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Armadillo prints every error it throws, and the ray lookups their vpnum
  // line: millions of lines that would only slow the run down.
  std::cerr.setstate(std::ios::badbit);
  std::cout.setstate(std::ios::badbit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);

  ImageFeat feat;
  const arma::uword rows = in.below(kMaxTable + 1);
  const arma::uword cols = in.below(kMaxTable + 1);
  feat.GetGrassAccum() = in.table(rows, cols);
  feat.GetNonGrassAccum() = in.table(rows, cols);
  feat.GetVpHorLinesAccum() = in.table(rows, cols);
  feat.GetVpVerLinesAccum() = in.table(rows, cols);
  feat.GetEllipsisAccum() = in.table(rows, cols);
  feat.GetCircleAccum() = in.table(rows, cols);
  feat.GetFieldAccum() = in.table(rows, cols);
  feat.GetNonFieldAccum() = in.table(rows, cols);
  feat.GetHorRayPos() = in.cube();
  feat.GetVerRayPos() = in.cube();
  feat.GetHorRayPosEllipsis() = in.cube();
  feat.GetVerRayPosEllipsis() = in.cube();
  feat.GetInitialTblr() = in.column<long long>(9);

  arma::Col<long long> rays = in.column<long long>(9);
  arma::Col<long long> otherRays = in.column<long long>(9);
  arma::Col<double> grassWeights = in.weights(4);
  arma::Col<double> verWeights = in.weights(7);
  arma::Col<double> horWeights = in.weights(10);
  arma::Col<double> ellipsisWeights = in.weights(3);
  arma::Col<unsigned long long> index[4];
  for (auto& col : index) {
    col = in.column<unsigned long long>(kMaxIndexColumn);
  }
  const int r0 = toRayPos(in.integer());
  const int r1 = toRayPos(in.integer());
  const int c0 = toRayPos(in.integer());
  const int c1 = toRayPos(in.integer());
  const int p = toRayPos(in.integer());
  const int q = toRayPos(in.integer());
  const int k = toRayPos(in.integer());
  const int enabled = toRayPos(in.integer());

  ImageFeat featBefore = feat;
  const arma::Col<long long> raysBefore = rays;
  const arma::Col<long long> otherRaysBefore = otherRays;
  const arma::Col<double> grassWeightsBefore = grassWeights;
  const arma::Col<double> verWeightsBefore = verWeights;
  const arma::Col<double> horWeightsBefore = horWeights;
  const arma::Col<double> ellipsisWeightsBefore = ellipsisWeights;
  const arma::Col<unsigned long long> indexBefore[4] = {index[0], index[1], index[2], index[3]};

  const arma::Mat<long long>* tables[] = {
      &feat.GetGrassAccum(),   &feat.GetNonGrassAccum(), &feat.GetVpHorLinesAccum(),
      &feat.GetVpVerLinesAccum(), &feat.GetEllipsisAccum(), &feat.GetCircleAccum(),
      &feat.GetFieldAccum(),   &feat.GetNonFieldAccum()};
  for (const arma::Mat<long long>* A : tables) {
    allowFailure([&] { accumLookUp(*A, r0, r1, c0, c1); });
    allowFailure([&] { accumLookUpLines(*A, index[0], index[1], index[2], index[3]); });
    arma::Col<double> totals(index[3].n_elem);
    allowFailure([&] { accumLookUpLines(totals, *A, index[0], index[1], index[2], index[3]); });
  }
  const arma::Cube<long long>* cubes[] = {&feat.GetHorRayPos(), &feat.GetVerRayPos(),
                                          &feat.GetHorRayPosEllipsis(), &feat.GetVerRayPosEllipsis()};
  for (const arma::Cube<long long>* C : cubes) {
    allowFailure([&] { getRayPosFromCR(*C, p, q, feat.GetInitialTblr(), k); });
    allowFailure([&] { getRayPosFromCrEllipsis(*C, p, q, feat.GetInitialTblr(), k); });
  }

  Potentials pot;
  allowFailure([&] {
    pot.SetGrass(feat, rays, grassWeights);
    if (pot.grassPot.n_elem != 4) fail("grassPot does not hold 4 entries");
  });
  allowFailure([&] {
    pot.SetLines(feat, rays, verWeights, horWeights);
    if (pot.verLinesPot.n_elem != 7 || pot.horLinesPot.n_elem != 10) {
      fail("lines potentials lost their lengths");
    }
  });
  allowFailure([&] {
    pot.SetEllipsis(feat, rays, ellipsisWeights);
    if (pot.ellipsisPot.n_elem != 3) fail("ellipsisPot does not hold 3 entries");
  });
  InferenceLoss loss;
  allowFailure([&] {
    loss.SetLoss(feat, rays, enabled);
    if (enabled == 0 && loss.loss != 0.0) fail("a disabled loss is not 0");
  });

  allowFailure([&] {
    const double bound = grassWeights.is_empty() ? 0.0 : grassWeights(0);
    RayIntervals fresh(bound);
    fresh.findSplitIndex();
    RayIntervals node(rays, bound);
    node.SetBound(fresh.bound);
    node.findSplitIndex();
    allowFailure([&] { node.SetTblr(otherRays); });
    if (!identical<long long>(node.GetRayLen(), node.SetRayLen())) fail("rayLen does not match tblr");
    const RayIntervals other(otherRays);
    static_cast<void>(node < other);
    static_cast<void>(other < node);
  });

  if (!identical(feat, featBefore)) fail("the record changed");
  if (!identical<long long>(rays, raysBefore) || !identical<long long>(otherRays, otherRaysBefore)) {
    fail("a ray vector changed");
  }
  if (!identical<double>(grassWeights, grassWeightsBefore) ||
      !identical<double>(verWeights, verWeightsBefore) || !identical<double>(horWeights, horWeightsBefore) ||
      !identical<double>(ellipsisWeights, ellipsisWeightsBefore)) {
    fail("a weight vector changed");
  }
  for (int i = 0; i < 4; ++i) {
    if (!identical<unsigned long long>(index[i], indexBefore[i])) fail("an index column changed");
  }
  return 0;
}
