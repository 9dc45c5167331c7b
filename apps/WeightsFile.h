#pragma once

#include <string>

#include "search/Weights.h"

namespace fieldpot {

// Reads search weights from a small file, JSON or plain text (JSON when the
// first character that is not white space is '{').
//
// JSON: an object with the four vectors and, optionally, the loss switch;
// any other key is refused.
//   {"grass": [1, 1, -1, -1], "verLines": [1, 1, 1, 1, 1, 1, 1],
//    "horLines": [1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "ellipsis": [1, 1, 1],
//    "loss": false}
// Text: the four vectors on four lines in the order grass, verLines,
// horLines, ellipsis, numbers separated by spaces or commas, then optionally
// a line "loss". '#' starts a comment; blank lines are skipped.
//
// Throws std::runtime_error "<file>: <problem>" when the file cannot be read
// or parsed, a vector is missing or has another length than 4, 7, 10 or 3, or
// a weight is not a finite number.
Weights readWeightsFile(const std::string& path);

}  // namespace fieldpot
