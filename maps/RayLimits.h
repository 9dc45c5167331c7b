#pragma once

namespace fieldpot {

// Rays per vanishing point that records are made with, from frames and from
// synthetic scenes: a synthetic scene needs a few rays beside each boundary
// line for every camera that showsField accepts; memory grows with the
// square (about 0.6 GB at 2048, 9 GB at 8192).
constexpr long long kMinRays = 16;
constexpr long long kMaxRays = 1 << 13;
// How far a caller may ask fans to reach past the frame, in frame extents
// (geometry/RayGeometry.h: they reach kReach = 12 of their own): a
// boundary a thousand views away still gets rays, the farther ones few.
constexpr double kMaxMargin = 1000.0;

}  // namespace fieldpot
