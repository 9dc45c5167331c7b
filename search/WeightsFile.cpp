/*
 * Converts weights to and from JSON text and files. Reading parses the text, refuses anything that
 * is not an object and any unknown key, reads each vector in kWeightVectors order and then the
 * optional loss switch, and finally runs weightsProblem to check lengths and finiteness. Every
 * failure is a runtime_error prefixed with the caller's `where`. Writing validates the weights,
 * serializes them in schema order with loss last, and hands the text to writeAtomically.
 */
#include "search/WeightsFile.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "files/AtomicWrite.h"
#include "search/JsonProblem.h"

namespace fieldpot {

namespace {

[[noreturn]] void fail(const std::string& where, const std::string& problem) {
  throw std::runtime_error(where + ": " + problem);
}

bool isKnownKey(const std::string& key) {
  if (key == kLossKey) return true;
  for (const WeightVector& vector : kWeightVectors) {
    if (key == vector.name) return true;
  }
  return false;
}

}  // namespace

Weights weightsFromJson(const std::string& text, const std::string& where) {
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {  // parse_error, or out_of_range: 1e400
    fail(where, "not valid JSON: " + jsonProblem(e.what()));
  }
  if (!json.is_object()) fail(where, "expected a JSON object of weight vectors");
  // Keys are checked before the vectors, so a misspelled key is reported as unknown rather than as
  // its vector missing.
  for (const auto& item : json.items()) {
    if (!isKnownKey(item.key())) fail(where, "unknown key \"" + item.key() + "\"");
  }
  Weights weights;
  for (const WeightVector& vector : kWeightVectors) {
    if (!json.contains(vector.name)) fail(where, std::string(vector.name) + ": missing");
    const nlohmann::json& entries = json[vector.name];
    if (!entries.is_array()) fail(where, std::string(vector.name) + ": expected an array of numbers");
    std::vector<double> values;
    for (const nlohmann::json& entry : entries) {
      if (!entry.is_number()) {
        // The entry number is 1-based and counts the entries already accepted: a string as the
        // third entry gives "entry 3 is not a number".
        fail(where, std::string(vector.name) + ": entry " + std::to_string(values.size() + 1) + " is not a number");
      }
      values.push_back(entry.get<double>());
    }
    weights.*vector.member = arma::Col<double>(values);
  }
  // The loss switch is optional; when it is absent, useLoss keeps the Weights default of false.
  if (json.contains(kLossKey)) {
    if (!json[kLossKey].is_boolean()) fail(where, std::string(kLossKey) + ": expected true or false");
    weights.useLoss = json[kLossKey].get<bool>();
  }
  // Length and finiteness are left to weightsProblem: "grass": [1, 2, 3] passes every check above
  // and fails here with "grass: expected 4 weights, got 3".
  if (auto problem = weightsProblem(weights)) fail(where, *problem);
  return weights;
}

std::string weightsToJson(const Weights& weights) {
  // ordered_json keeps insertion order, so the file lists the vectors in schema order with loss
  // last.
  nlohmann::ordered_json json;
  for (const WeightVector& vector : kWeightVectors) {
    json[vector.name] = arma::conv_to<std::vector<double>>::from(weights.*vector.member);
  }
  json[kLossKey] = weights.useLoss;
  return json.dump(2) + "\n";
}

Weights readWeightsFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) fail(path, std::string("cannot open: ") + std::strerror(errno));
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) fail(path, "cannot read");
  return weightsFromJson(content.str(), path);
}

void writeWeightsFile(const std::string& path, const Weights& weights) {
  // Validation comes before any file is opened, so refused weights leave the existing file
  // untouched.
  validateWeights(weights);
  const std::string text = weightsToJson(weights);
  writeAtomically(path, [&](std::FILE* file) {
    std::fwrite(text.data(), 1, text.size(), file);
    return std::string();
  });
}

}  // namespace fieldpot
