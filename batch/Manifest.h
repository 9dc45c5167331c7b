#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace fieldpot {

// One line of a manifest (docs/scale.md): a JSON object, or for run and eval
// a JSON string, the record's path. Line n is item n - 1.
struct ManifestItem {
  nlohmann::json value;  // the line's JSON; null when it is not JSON
  std::string problem;   // why the line is not JSON; empty when it is
};

// The manifest cannot be read: what() is "<path>: cannot read the manifest",
// reason() the system's words (strerror), for faces that show them too
// (Python's OSError).
class ManifestUnreadable : public std::runtime_error {
public:
  ManifestUnreadable(const std::string& path, std::string reason);
  const std::string& reason() const { return reason_; }

private:
  std::string reason_;
};

// The lines of the manifest file `path` as text, without their line ends
// ("\n", or "\r\n"): line n is item n - 1. Throws ManifestUnreadable, and
// std::runtime_error "<path>: the manifest is empty" for a file without a
// line.
std::vector<std::string> readManifestLines(const std::string& path);

// The item of manifest line `number` (1-based), whose text is `line`. A line
// that is not JSON, or is empty, becomes an item with its problem
// ("manifest line <number>: ..."), so that it fails alone.
ManifestItem manifestItemOf(const std::string& line, std::size_t number);

// The items of the manifest file `path`: readManifestLines, each line through
// manifestItemOf. Throws as readManifestLines does.
std::vector<ManifestItem> readManifest(const std::string& path);

}  // namespace fieldpot
