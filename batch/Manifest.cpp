#include "batch/Manifest.h"

#include <fstream>
#include <stdexcept>

#include "search/JsonProblem.h"

namespace fieldpot {

std::vector<ManifestItem> readManifest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot read the manifest");
  std::vector<ManifestItem> items;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ManifestItem item;
    if (line.find_first_not_of(" \t") == std::string::npos) {
      item.problem = "manifest line " + std::to_string(items.size() + 1) + ": empty";
    } else {
      try {
        item.value = nlohmann::json::parse(line);
      } catch (const nlohmann::json::exception& e) {  // parse_error, or out_of_range: 1e400
        // The parser counts lines within the one line it saw.
        std::string problem = jsonProblem(e.what());
        if (problem.rfind("line 1, ", 0) == 0) problem.erase(0, 8);
        item.problem = "manifest line " + std::to_string(items.size() + 1) + ": not valid JSON: " + problem;
      }
    }
    items.push_back(std::move(item));
  }
  if (in.bad()) throw std::runtime_error(path + ": cannot read the manifest");
  if (items.empty()) throw std::runtime_error(path + ": the manifest is empty");
  return items;
}

}  // namespace fieldpot
