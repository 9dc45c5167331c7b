#pragma once

#include <armadillo>
#include <array>
#include <string>

#include "fieldpot/ImageFeat.h"
#include "geometry/Tblr.h"
#include "record/Record.h"

namespace fieldpot {

// A record's tables and cubes by their names in record files, and the cell
// counts behind its accumulators: what record files hold, and what the
// Python package takes and gives back.
struct RecordTable {
  const char* name;
  arma::Mat<long long>& (ImageFeat::*accumulator)();
};
constexpr std::array<RecordTable, 8> kRecordTables{{
    {"grass", &ImageFeat::GetGrassAccum},          {"non_grass", &ImageFeat::GetNonGrassAccum},
    {"hor_lines", &ImageFeat::GetVpHorLinesAccum}, {"ver_lines", &ImageFeat::GetVpVerLinesAccum},
    {"ellipsis", &ImageFeat::GetEllipsisAccum},    {"circle", &ImageFeat::GetCircleAccum},
    {"field", &ImageFeat::GetFieldAccum},          {"non_field", &ImageFeat::GetNonFieldAccum},
}};

// The cubes' accessors in kCubeKinds' order (geometry/Tblr.h).
using CubeAccessor = arma::Cube<long long>& (ImageFeat::*)();
constexpr std::array<CubeAccessor, 4> kRecordCubes{{&ImageFeat::GetHorRayPos, &ImageFeat::GetVerRayPos,
                                                    &ImageFeat::GetHorRayPosEllipsis,
                                                    &ImageFeat::GetVerRayPosEllipsis}};

// Inclusive prefix sums of rows x cols cell counts given in C order. Throws
// std::runtime_error "<where>: <name>: <problem>" (without "<where>: " when
// it is empty) for a negative count, naming its cell, or counts that sum past
// 2^63 - 1.
arma::Mat<long long> prefixSumsOfCounts(const long long* counts, arma::uword rows, arma::uword cols,
                                        const std::string& where, const std::string& name);

// The cell counts behind an accumulator, in C order: the inverse. Throws
// std::runtime_error as above when it is not the prefix sums of
// non-negative counts.
arma::Col<long long> countsOfPrefixSums(const arma::Mat<long long>& sums, const std::string& where,
                                        const std::string& name);

// The record's tables, search space and cubes as searchSpaceProblem reads
// them.
SearchSpaceView searchSpaceViewOf(const Record& record);

}  // namespace fieldpot
