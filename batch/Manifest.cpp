/*
 * Reads a manifest as one item per line, each line parsed on its own. A blank or malformed line
 * becomes an item that carries its problem text instead of stopping the read, so only an
 * unopenable or unreadable file, or one with no line at all, throws.
 */
#include "batch/Manifest.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "search/JsonProblem.h"

namespace fieldpot {

ManifestUnreadable::ManifestUnreadable(const std::string& path, std::string reason)
    : std::runtime_error(path + ": cannot read the manifest"), reason_(std::move(reason)) {}

std::vector<std::string> readManifestLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The errno of the failed open becomes reason(), kept beside the fixed what() text.
  if (!in) throw ManifestUnreadable(path, std::strerror(errno));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // Drops the CR of a "\r\n" line end, so such files yield the same text as "\n" files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  if (in.bad()) throw ManifestUnreadable(path, std::strerror(errno));
  if (lines.empty()) throw std::runtime_error(path + ": the manifest is empty");
  return lines;
}

ManifestItem manifestItemOf(const std::string& line, std::size_t number) {
  ManifestItem item;
  // A line of only spaces and tabs is reported as empty instead of going to the parser.
  if (line.find_first_not_of(" \t") == std::string::npos) {
    item.problem = "manifest line " + std::to_string(number) + ": empty";
    return item;
  }
  try {
    item.value = nlohmann::json::parse(line);
  } catch (const nlohmann::json::exception& e) {  // parse_error, or out_of_range: 1e400
    // The parser counts lines within the one line it saw.
    std::string problem = jsonProblem(e.what());
    if (problem.rfind("line 1, ", 0) == 0) problem.erase(0, 8);
    item.problem = "manifest line " + std::to_string(number) + ": not valid JSON: " + problem;
  }
  return item;
}

std::vector<ManifestItem> readManifest(const std::string& path) {
  const std::vector<std::string> lines = readManifestLines(path);
  std::vector<ManifestItem> items;
  items.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) items.push_back(manifestItemOf(lines[i], i + 1));
  return items;
}

}  // namespace fieldpot
