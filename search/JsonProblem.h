#pragma once

#include <string>

namespace fieldpot {

// A JSON parse error in the user's words: nlohmann's message (`what()` of its
// parse_error) without its exception code, e.g. "[json.exception.parse_error.101]
// parse error at line 1, column 2: ..." gives "line 1, column 2: ...".
std::string jsonProblem(const std::string& message);

}  // namespace fieldpot
