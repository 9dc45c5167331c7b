// Every public lookup and node call only reads its arguments and the record:
// after the call, whether it returned or threw, each argument vector and each
// member of the record is identical, bit for bit, to a deep copy taken before
// it. The scoring calls are checked alike in scoring_calls_test.cpp.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fieldpot/PotentialsHelpFunctions.h"
#include "fieldpot/RayIntervals.h"
#include "tests/support/CoreCalls.h"

namespace {

using namespace fieldpot::testsupport;

struct Call {
  const char* name;
  void (*run)(CallInputs&);
  std::vector<Variant> throwsOn;  // the spoilt inputs it refuses
};

void PrintTo(const Call& call, std::ostream* os) { *os << call.name; }

// Which spoilt inputs each call refuses (see CoreCalls.cpp for the variants).
// The lookups take p = 100, k = 0 outside the tables: accumLookUp's range
// 100..6 is empty and read nothing, the cube lookups fail on ray 100. An empty
// cube has no slices, which the cube lookups refuse with a printed line, not a
// throw. Reversed ray ranges reach only the nodes, which accept them.
const Call kCalls[] = {
    {"accumLookUp",
     [](CallInputs& in) {
       for (const arma::Mat<long long>* A :
            {&in.feat.GetGrassAccum(), &in.feat.GetNonGrassAccum(), &in.feat.GetEllipsisAccum(),
             &in.feat.GetCircleAccum(), &in.feat.GetFieldAccum(), &in.feat.GetNonFieldAccum()}) {
         accumLookUp(*A, in.p, in.q, in.k, in.q + 1);
       }
     },
     {Variant::EmptyRecord}},
    {"accumLookUpLines",
     [](CallInputs& in) {
       accumLookUpLines(in.feat.GetVpHorLinesAccum(), in.r0, in.r1, in.c0, in.c1);
       arma::Col<double> totals;
       accumLookUpLines(totals, in.feat.GetVpVerLinesAccum(), in.c0, in.c1, in.r0, in.r1);
     },
     {Variant::ShortVectors, Variant::OutsideTables, Variant::EmptyRecord}},
    {"getRayPosFromCR",
     [](CallInputs& in) {
       getRayPosFromCR(in.feat.GetHorRayPos(), in.p, in.q, in.feat.GetInitialTblr(), in.k);
       getRayPosFromCR(in.feat.GetVerRayPos(), in.p, in.q, in.feat.GetInitialTblr(), in.k);
     },
     {Variant::ShortVectors, Variant::OutsideTables}},
    {"getRayPosFromCrEllipsis",
     [](CallInputs& in) {
       getRayPosFromCrEllipsis(in.feat.GetHorRayPosEllipsis(), in.p, in.q, in.feat.GetInitialTblr(), in.k);
       getRayPosFromCrEllipsis(in.feat.GetVerRayPosEllipsis(), in.p, in.q, in.feat.GetInitialTblr(), in.k);
     },
     {Variant::ShortVectors, Variant::OutsideTables}},
    {"RayIntervalsOfTblrAndBound", [](CallInputs& in) { RayIntervals node(in.rays, 1.5); },
     {Variant::ShortVectors}},
    {"RayIntervalsSetTblr", [](CallInputs& in) { RayIntervals().SetTblr(in.rays); }, {Variant::ShortVectors}},
};

class InputsUnchanged : public ::testing::TestWithParam<Call> {};

INSTANTIATE_TEST_SUITE_P(, InputsUnchanged, ::testing::ValuesIn(kCalls),
                         [](const ::testing::TestParamInfo<Call>& info) { return std::string(info.param.name); });

TEST_P(InputsUnchanged, ArgumentsAndRecordStayAsTheyWere) { expectInputsUnchanged(GetParam().run, GetParam().throwsOn); }

}  // namespace
