#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fieldpot {

// One line of a manifest (docs/scale.md): a JSON object, or for run and eval
// a JSON string, the record's path. Line n is item n - 1.
struct ManifestItem {
  nlohmann::json value;  // the line's JSON; null when it is not JSON
  std::string problem;   // why the line is not JSON; empty when it is
};

// The lines of the manifest file `path`. A line that is not JSON becomes an
// item with its problem, so that it fails alone. Throws std::runtime_error
// "<path>: <problem>" when the file cannot be read or holds no line.
std::vector<ManifestItem> readManifest(const std::string& path);

}  // namespace fieldpot
