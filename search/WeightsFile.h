#pragma once

#include <string>

#include "search/Weights.h"

namespace fieldpot {

// Weights files are JSON: an object with the four vectors of kWeightVectors
// and, optionally, the loss switch; any other key is refused.
//   {"grass": [1, 1, -1, -1], "verLines": [1, 1, 1, 1, 1, 1, 1],
//    "horLines": [1, 1, 1, 1, 1, 1, 1, 1, 1, 1], "ellipsis": [1, 1, 1],
//    "loss": false}

// Reads weights from JSON text. Throws std::runtime_error "<where>: <problem>"
// when the text is not valid JSON, a vector is missing, has another length or
// holds something other than a finite number, or a key is unknown.
Weights weightsFromJson(const std::string& text, const std::string& where);

// The weights as JSON text, in the form weightsFromJson reads, every number
// written so that it reads back to the same double.
std::string weightsToJson(const Weights& weights);

// Reads a weights file; throws std::runtime_error "<file>: <problem>" also
// when it cannot be read.
Weights readWeightsFile(const std::string& path);

// Writes a weights file whole or not at all (files/AtomicWrite.h). Throws
// std::invalid_argument for weights that validateWeights refuses,
// std::runtime_error "<file>: cannot write: <reason>" when it cannot be
// written.
void writeWeightsFile(const std::string& path, const Weights& weights);

}  // namespace fieldpot
