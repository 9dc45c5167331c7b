#include "batch/ResultsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "files/AtomicWrite.h"
#include "search/JsonProblem.h"

namespace fieldpot {

namespace {

[[noreturn]] void failLine(const std::string& path, std::size_t line, const std::string& problem) {
  throw std::runtime_error(path + ": line " + std::to_string(line) + ": " + problem);
}

std::size_t indexOf(const nlohmann::json& json, const std::string& path, std::size_t line) {
  if (!json.is_object()) failLine(path, line, "not a result line: expected a JSON object");
  const auto index = json.find("index");
  if (index == json.end() || !index->is_number_unsigned()) {
    failLine(path, line, "not a result line: no whole \"index\"");
  }
  if (!json.contains("result") && !json.contains("error")) {
    failLine(path, line, "not a result line: neither \"result\" nor \"error\"");
  }
  return index->get<std::size_t>();
}

}  // namespace

ResultLines readResults(const std::string& path, ResultsKept kept) {
  ResultLines results;
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) throw std::runtime_error(path + ": a folder, not a results file");
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (access(path.c_str(), F_OK) != 0) return results;
    throw std::runtime_error(path + ": cannot read the results");
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error(path + ": cannot read the results");
  std::size_t start = 0;
  std::size_t lineNumber = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      results.torn = true;
      break;
    }
    ++lineNumber;
    nlohmann::json json;
    try {
      json = nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(start),
                                   text.begin() + static_cast<std::ptrdiff_t>(end));
    } catch (const nlohmann::json::exception& e) {  // parse_error, or out_of_range: 1e400
      failLine(path, lineNumber, "not a result line: " + jsonProblem(e.what()));
    }
    const std::size_t index = indexOf(json, path, lineNumber);
    const bool failure = isFailure(json);
    const bool added = kept == ResultsKept::kJson ? results.lines.emplace(index, std::move(json)).second
                                                  : results.texts.emplace(index, text.substr(start, end - start)).second;
    if (!added) failLine(path, lineNumber, "item " + std::to_string(index) + " again");
    if (failure) ++results.failed;
    start = end + 1;
    results.completeBytes = start;
  }
  return results;
}

namespace {

// Rewrites the results file `path` with the lines of `lines` that are no
// failures (and drops the failures from `lines`). Returns the new file's
// size.
std::size_t dropFailures(const std::string& path, std::map<std::size_t, nlohmann::json>& lines) {
  std::string text;
  for (auto line = lines.begin(); line != lines.end();) {
    if (isFailure(line->second)) {
      line = lines.erase(line);
    } else {
      text += line->second.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
      ++line;
    }
  }
  writeAtomically(
      path,
      [&](std::FILE* file) {
        std::fwrite(text.data(), 1, text.size(), file);
        return std::string();
      },
      "cannot rewrite without the error lines");
  return text.size();
}

}  // namespace

ResumedResults resumeResults(const std::string& output, const std::string& manifest, std::size_t items,
                             const Shard& shard, bool retryFailed) {
  ResumedResults resumed;
  resumed.earlier = readResults(output);
  for (const auto& [index, line] : resumed.earlier.lines) {
    if (index >= items || !shard.Takes(index)) {
      throw std::runtime_error(output + ": holds item " + std::to_string(index) + ", which is not among the " +
                               std::to_string(items) + " items of " + manifest + " in shard " +
                               std::to_string(shard.k) + "/" + std::to_string(shard.n) +
                               " (results of another manifest or shard?)");
    }
    if (isFailure(line)) ++resumed.failedEarlier;
  }
  if (retryFailed && resumed.failedEarlier > 0) {
    resumed.retried = resumed.failedEarlier;
    resumed.failedEarlier = 0;
    resumed.earlier.completeBytes = dropFailures(output, resumed.earlier.lines);
  }
  return resumed;
}

ResultsLock::ResultsLock(const std::string& path) : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) {
  if (fd_ < 0) throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd_);
    if (error == EWOULDBLOCK) throw std::runtime_error(path + ": another batch is writing it (the file is locked)");
    throw std::runtime_error(path + ": cannot lock: " + std::strerror(error));
  }
}

ResultsLock::~ResultsLock() { close(fd_); }

ResultsWriter::ResultsWriter(const std::string& path, std::size_t completeBytes)
    : path_(path), fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
  if (fd_ < 0) throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
  if (ftruncate(fd_, static_cast<off_t>(completeBytes)) != 0) {
    const int error = errno;
    close(fd_);
    throw std::runtime_error(path + ": cannot cut the torn last line: " + std::strerror(error));
  }
}

ResultsWriter::~ResultsWriter() { close(fd_); }

void ResultsWriter::Append(const nlohmann::json& line) {
  // Invalid UTF-8 in a message (a file name) is replaced, never a throw here.
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd_, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(path_ + ": cannot write: " + std::strerror(errno));
    }
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace fieldpot
