/*
 * Reads a weights file into Weights, picking the JSON parser or the line-per-vector text parser by
 * the first character that is not white space. Both parsers walk one table of the four vectors,
 * which gives each vector's name, the Weights member it fills and its required length. Both also
 * pass every vector through the same length and finiteness check. Any problem throws a
 * runtime_error that starts with the path, and validateWeights has the last word on the parsed
 * result.
 */
#include "apps/WeightsFile.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fieldpot {

namespace {

// Ties a vector's name in the file to the Weights member it fills, through a pointer to member,
// and to the number of weights it must have.
struct VectorName {
  const char* name;
  arma::Col<double> Weights::*member;
  arma::uword length;
};

// The order matters: the text form reads its four lines in this order, and the JSON form reports
// the first missing vector in this order.
constexpr VectorName kVectors[] = {
    {"grass", &Weights::grass, 4},
    {"verLines", &Weights::verLines, 7},
    {"horLines", &Weights::horLines, 10},
    {"ellipsis", &Weights::ellipsis, 3},
};

[[noreturn]] void fail(const std::string& path, const std::string& problem) {
  throw std::runtime_error(path + ": " + problem);
}

// A wrong length is refused before any entry is looked at. Weights are numbered from 1 in the
// messages, so values[0] is weight 1.
void checkVector(const std::string& path, const VectorName& vector, const std::vector<double>& values) {
  if (values.size() != vector.length) {
    fail(path, std::string(vector.name) + ": expected " + std::to_string(vector.length) + " weights, got " +
                   std::to_string(values.size()));
  }
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (!std::isfinite(values[k])) {
      fail(path, std::string(vector.name) + ": weight " + std::to_string(k + 1) + " is not finite");
    }
  }
}

Weights fromJson(const std::string& path, const std::string& text) {
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    fail(path, std::string("not valid JSON: ") + e.what());
  }
  if (!json.is_object()) fail(path, "expected a JSON object");
  // Every key is checked before any is read, so a misspelt key fails even when all four vectors
  // are present.
  for (const auto& item : json.items()) {
    bool known = item.key() == "loss";
    for (const VectorName& vector : kVectors) known = known || item.key() == vector.name;
    if (!known) fail(path, "unknown key \"" + item.key() + "\"");
  }
  Weights weights;
  for (const VectorName& vector : kVectors) {
    if (!json.contains(vector.name)) fail(path, std::string(vector.name) + ": missing");
    const nlohmann::json& entries = json[vector.name];
    if (!entries.is_array()) fail(path, std::string(vector.name) + ": expected an array of numbers");
    std::vector<double> values;
    for (const nlohmann::json& entry : entries) {
      if (!entry.is_number()) {
        // values.size() + 1 is the 1-based position of the failing entry, because only the entries
        // before it have been pushed.
        fail(path, std::string(vector.name) + ": entry " + std::to_string(values.size() + 1) + " is not a number");
      }
      values.push_back(entry.get<double>());
    }
    checkVector(path, vector, values);
    weights.*vector.member = arma::Col<double>(values);
  }
  // Without a loss key, useLoss keeps the value a fresh Weights has.
  if (json.contains("loss")) {
    if (!json["loss"].is_boolean()) fail(path, "loss: expected true or false");
    weights.useLoss = json["loss"].get<bool>();
  }
  return weights;
}

// Numbers of one line, separated by white space or commas.
std::vector<double> numbersOf(const std::string& path, int lineNumber, std::string line) {
  // Commas become spaces, so "1, 2,3" and "1 2 3" read alike.
  for (char& c : line) {
    if (c == ',') c = ' ';
  }
  std::istringstream tokens(line);
  std::vector<double> values;
  std::string token;
  while (tokens >> token) {
    char* end = nullptr;
    // errno is reset so that ERANGE reports this token only. A token such as "1.5x" fails because
    // *end is not the terminator, and one with no digits fails because end does not move.
    errno = 0;
    const double value = std::strtod(token.c_str(), &end);
    if (end == token.c_str() || *end != '\0' || errno == ERANGE) {
      fail(path, "line " + std::to_string(lineNumber) + ": \"" + token + "\" is not a number");
    }
    values.push_back(value);
  }
  return values;
}

Weights fromText(const std::string& path, const std::string& text) {
  Weights weights;
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  std::size_t vectorsRead = 0;
  bool lossRead = false;
  while (std::getline(lines, line)) {
    ++lineNumber;
    // find returns npos when there is no '#', and substr then keeps the whole line.
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // After the four weight lines, only one line holding the single word "loss", given once, is
    // accepted.
    if (vectorsRead == std::size(kVectors)) {
      std::istringstream words(line);
      std::string word, extra;
      words >> word >> extra;
      if (word != "loss" || !extra.empty() || lossRead) {
        fail(path, "line " + std::to_string(lineNumber) + ": expected \"loss\" or nothing after the four weight lines");
      }
      weights.useLoss = true;
      lossRead = true;
      continue;
    }
    const VectorName& vector = kVectors[vectorsRead++];
    const std::vector<double> values = numbersOf(path, lineNumber, line);
    checkVector(path, vector, values);
    weights.*vector.member = arma::Col<double>(values);
  }
  // A file with fewer than four weight lines names the first vector it lacks, for example horLines
  // after two lines.
  if (vectorsRead < std::size(kVectors)) {
    fail(path, std::string(kVectors[vectorsRead].name) + ": missing (expected four lines of weights)");
  }
  return weights;
}

}  // namespace

Weights readWeightsFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) fail(path, std::string("cannot open: ") + std::strerror(errno));
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) fail(path, "cannot read");
  const std::string text = content.str();
  // An empty or blank file goes to the text parser, which then reports grass as missing.
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  const bool json = first != std::string::npos && text[first] == '{';
  Weights weights = json ? fromJson(path, text) : fromText(path, text);
  validateWeights(weights);
  return weights;
}

}  // namespace fieldpot
