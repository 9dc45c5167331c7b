#pragma once

#include <string>

namespace fieldpot {

// A JSON parse error in the user's words: nlohmann's message (`what()` of its
// parse_error, or of its out_of_range for a number beyond a double) without
// its exception code, e.g. "[json.exception.parse_error.101] parse error at
// line 1, column 2: ..." gives "line 1, column 2: ...", and
// "[json.exception.out_of_range.406] number overflow parsing '1e400'" gives
// "number overflow parsing '1e400'".
std::string jsonProblem(const std::string& message);

}  // namespace fieldpot
