/*
 * Strips nlohmann's exception prefix: it keeps the text after "parse error at ", else the text
 * after the first "] ", else the whole message.
 */
#include "search/JsonProblem.h"

namespace fieldpot {

std::string jsonProblem(const std::string& message) {
  const std::string marker = "parse error at ";
  const std::size_t at = message.find(marker);
  if (at != std::string::npos) return message.substr(at + marker.size());
  const std::size_t bracket = message.find("] ");
  return bracket != std::string::npos ? message.substr(bracket + 2) : message;
}

}  // namespace fieldpot
