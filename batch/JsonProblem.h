#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace fieldpot {

// A JSON parse error in the user's words: nlohmann's message without its
// exception code ("[json.exception.parse_error.101] parse error at ...").
std::string jsonProblem(const nlohmann::json::parse_error& e);

}  // namespace fieldpot
