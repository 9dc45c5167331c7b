/*
 * Keeps a batch's results file of one JSON line per manifest item. readResults parses the whole
 * lines, allows each index once and marks a tail after the last newline as torn. resumeResults
 * checks that every earlier line is the shard's and, on a retry, rewrites the file without its
 * error lines. ResultsLock holds an exclusive flock on the file for the run, also across such a
 * rewrite. ResultsWriter cuts the file to its whole lines and then appends new ones from any
 * thread.
 */
#include "batch/ResultsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// A line counts only as an object with an unsigned "index" and a "result" or "error" key; a
// negative or fractional index fails.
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
    // A file that does not exist yet means a first run, with no lines and nothing torn; one that
    // exists but cannot be opened throws.
    if (access(path.c_str(), F_OK) != 0) return results;
    throw std::runtime_error(path + ": cannot read the results");
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error(path + ": cannot read the results");
  std::size_t start = 0;
  std::size_t lineNumber = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // Bytes after the last newline are not parsed, and completeBytes stays at the end of the last
    // whole line: 12 whole bytes plus 5 more leave it at 12.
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
    // Only one form is kept, the parsed JSON or the line's exact text; in both, a repeated index
    // fails the read.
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

// Rewrites the results file `output` holds with the lines of `lines` that
// are no failures (and drops the failures from `lines`). Returns the new
// file's size.
std::size_t dropFailures(ResultsLock& output, std::map<std::size_t, nlohmann::json>& lines) {
  std::string text;
  for (auto line = lines.begin(); line != lines.end();) {
    // Failures leave the map as well, so the caller's lines match the rewritten file.
    if (isFailure(line->second)) {
      line = lines.erase(line);
    } else {
      // The map runs in index order, so the rewritten file is ordered by index; invalid UTF-8 is
      // replaced rather than thrown on.
      text += line->second.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
      ++line;
    }
  }
  output.Rewrite(
      [&](std::FILE* file) {
        std::fwrite(text.data(), 1, text.size(), file);
        return std::string();
      },
      "cannot rewrite without the error lines");
  return text.size();
}

}  // namespace

ResumedResults resumeResults(ResultsLock& lock, const std::string& manifest, std::size_t items, const Shard& shard,
                             bool retryFailed) {
  const std::string& output = lock.Path();
  ResumedResults resumed;
  resumed.earlier = readResults(output);
  for (const auto& [index, line] : resumed.earlier.lines) {
    // A line of an item this shard does not take stops the run before any work.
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
    // The rewritten file holds only whole lines, so its size becomes completeBytes and the
    // writer's cut removes nothing more.
    resumed.earlier.completeBytes = dropFailures(lock, resumed.earlier.lines);
  }
  return resumed;
}

namespace {

// Whether the open file `fd` is the one that has the name `path`.
bool hasTheName(int fd, const std::string& path) {
  // Same device and inode means the descriptor and the name refer to one file; a failed stat
  // counts as different.
  struct stat held {};
  struct stat named {};
  return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

ResultsLock::ResultsLock(const std::string& path) : path_(path), fd_(-1) {
  // A holder's Rewrite may give the name to a new file between our open and
  // our flock; the old file's lock then guards nothing, so the file that has
  // the name now is opened and locked instead.
  for (;;) {
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
    // Non-blocking, so a second batch fails at once instead of waiting; EWOULDBLOCK means another
    // holder has the lock.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      close(fd_);
      if (error == EWOULDBLOCK) throw std::runtime_error(path + ": another batch is writing it (the file is locked)");
      throw std::runtime_error(path + ": cannot lock: " + std::strerror(error));
    }
    if (hasTheName(fd_, path)) return;
    close(fd_);
  }
}

ResultsLock::~ResultsLock() { close(fd_); }

void ResultsLock::Rewrite(const std::function<std::string(std::FILE*)>& write, const std::string& failure) {
  int fresh = -1;
  try {
    writeAtomically(
        path_,
        [&](std::FILE* file) {
          // A descriptor of its own keeps the new file's lock after writeAtomically closes the stream.
          fresh = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
          // If the new file cannot be locked, the errno text is returned in place of the writer's
          // own result.
          if (fresh < 0 || flock(fresh, LOCK_EX | LOCK_NB) != 0) return std::string(std::strerror(errno));
          return write(file);
        },
        failure);
  } catch (...) {
    // On failure the old descriptor, and with it the old file's lock, is kept; only the new one is
    // closed.
    if (fresh >= 0) close(fresh);
    throw;
  }
  // Only after success does the held lock move to the file that now has the name.
  close(fd_);
  fd_ = fresh;
}

ResultsWriter::ResultsWriter(const std::string& path, std::size_t completeBytes)
    : path_(path), fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {
  if (fd_ < 0) throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
  // Cutting to completeBytes removes a torn last line before anything is appended; with O_APPEND
  // every write then lands at the end.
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
  // One line at a time across threads, so lines of concurrent items never interleave.
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t written = 0;
  while (written < text.size()) {
    // write may take fewer bytes than asked or be interrupted by a signal, so the loop goes on
    // until the whole line is out.
    const ssize_t n = write(fd_, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(path_ + ": cannot write: " + std::strerror(errno));
    }
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace fieldpot
