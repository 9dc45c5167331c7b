#pragma once

namespace fieldpot {

// Rays per vanishing point that records are made with, from frames and from
// synthetic scenes: a synthetic scene needs a few rays beside each boundary
// line for every camera that showsField accepts; memory grows with the
// square (about 0.6 GB at 2048, 9 GB at 8192).
constexpr long long kMinRays = 16;
constexpr long long kMaxRays = 1 << 13;
// How far fans may reach past the frame, a fraction of its size.
constexpr double kMaxMargin = 10.0;

}  // namespace fieldpot
