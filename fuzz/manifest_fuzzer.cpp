// Feeds the manifest reader (readManifest) with arbitrary bytes as a file.
// The only outcomes allowed are items or a std::runtime_error whose message
// starts with "<file>: " (and std::bad_alloc). There is one item a line (as
// std::getline splits them, a last line without its newline counted), and
// each is either JSON with no problem or null with a problem that names its
// line: "manifest line <n>: ...".
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScratchFile.h"
#include "batch/Manifest.h"

namespace {

const std::string& scratchPath() {
  static const std::string path = makeScratchFile("manifest_fuzzer");
  return path;
}

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "manifest_fuzzer: %s\n", what);
  std::abort();
}

// The lines std::getline finds: one per newline, and the tail when not empty.
std::size_t lineCount(const std::uint8_t* data, std::size_t size) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n';
  if (size > 0 && data[size - 1] != '\n') ++lines;
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratchPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) fault("cannot write");

  std::vector<fieldpot::ManifestItem> items;
  try {
    items = fieldpot::readManifest(path);
  } catch (const std::runtime_error& e) {
    if (std::string(e.what()).rfind(path + ": ", 0) != 0) {
      std::fprintf(stderr, "message without the file's name: %s\n", e.what());
      std::abort();
    }
    if (lineCount(data, size) != 0) fault("a manifest of lines refused as a whole");
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (items.empty()) fault("no items and no refusal");
  if (items.size() != lineCount(data, size)) fault("items and lines differ in number");
  for (std::size_t i = 0; i < items.size(); ++i) {
    const fieldpot::ManifestItem& item = items[i];
    if (item.problem.empty()) {
      if (item.value.is_discarded()) fault("an item of no JSON without a problem");
      continue;
    }
    if (!item.value.is_null()) fault("an item with a problem and a value");
    const std::string prefix = "manifest line " + std::to_string(i + 1) + ": ";
    if (item.problem.rfind(prefix, 0) != 0) {
      std::fprintf(stderr, "item %zu's problem does not name its line: %s\n", i, item.problem.c_str());
      std::abort();
    }
  }
  return 0;
}
