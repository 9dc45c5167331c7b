/*
 * Cuts nlohmann's parse-error text to what follows "parse error at ", else to what follows the
 * first "] ", else keeps it whole.
 */
#include "batch/JsonProblem.h"

namespace fieldpot {

std::string jsonProblem(const nlohmann::json::parse_error& e) {
  std::string text = e.what();
  const std::string marker = "parse error at ";
  const std::size_t at = text.find(marker);
  if (at != std::string::npos) return text.substr(at + marker.size());
  const std::size_t bracket = text.find("] ");
  return bracket != std::string::npos ? text.substr(bracket + 2) : text;
}

}  // namespace fieldpot
