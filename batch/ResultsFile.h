#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "batch/Shard.h"

namespace fieldpot {

// A results file: one JSON object a line, each with the 0-based "index" of
// its manifest item and either "result" or "error". Lines come in the order
// the items finish; merging orders them by index.

// The complete result lines of a file, by index, and where its complete
// lines end. A last line without its newline is torn: a writer was killed in
// the middle of it.
struct ResultLines {
  std::map<std::size_t, nlohmann::json> lines;  // with ResultsKept::kJson
  std::map<std::size_t, std::string> texts;     // with ResultsKept::kText, without the newline
  std::size_t failed = 0;                        // lines with an "error"
  std::size_t completeBytes = 0;
  bool torn = false;
};

// What readResults keeps of each line: its JSON, to work with, or its text,
// to copy (a parsed line takes several times its text's memory; a merge of
// a million lines holds them all).
enum class ResultsKept { kJson, kText };

// Reads the results file `path`; a missing file has no lines. Throws
// std::runtime_error "<path>: <problem>" when it is a folder or cannot be
// read, and "<path>: line <n>: <problem>" for a complete line that is
// not a result (not JSON, no whole "index", neither "result" nor "error") or
// repeats an earlier line's index.
ResultLines readResults(const std::string& path, ResultsKept kept = ResultsKept::kJson);

// Whether a result line tells of a failed item.
inline bool isFailure(const nlohmann::json& line) { return line.contains("error"); }

// A results file read to resume a batch: its complete lines, those of items
// to skip; with retryFailed, without the error lines.
struct ResumedResults {
  ResultLines earlier;            // complete lines, kept as JSON
  std::size_t failedEarlier = 0;  // error lines kept: their items are skipped
  std::size_t retried = 0;        // error lines dropped: their items are worked again
};

// The results file `path` held for one batch at a time: an exclusive
// flock(2) on the file that has the name, released when the lock is
// destroyed (or its process dies), so that a shard resubmitted while its
// first run still goes cannot mix lines into the same file. Creates the file
// when missing. Throws std::runtime_error "<path>: cannot write: <reason>"
// when it cannot be opened, and "<path>: another batch is writing it (the
// file is locked)".
class ResultsLock {
public:
  explicit ResultsLock(const std::string& path);
  ~ResultsLock();
  ResultsLock(const ResultsLock&) = delete;
  ResultsLock& operator=(const ResultsLock&) = delete;

  const std::string& Path() const { return path_; }

  // Replaces the held file whole through files/AtomicWrite.h's temporary
  // file, which is locked before it takes the name: the lock goes on with the
  // new file, and no other batch finds the name unheld in between. Throws
  // std::runtime_error "<path>: <failure>: <reason>" as writeAtomically
  // does; the old file is still held then.
  void Rewrite(const std::function<std::string(std::FILE*)>& write, const std::string& failure);

private:
  std::string path_;
  int fd_;
};

// Reads the results file `lock` holds (<output>: its path), of shard `shard`
// of `manifest`, which has `items` items, to resume it. With retryFailed,
// drops the error lines first, rewriting the file whole under the lock
// (ResultsLock::Rewrite), so that a kill in between leaves the old file or
// the new one, held either way. A torn last line stays in the file (earlier.torn;
// ResultsWriter cuts it away). Throws as readResults does, std::runtime_error
// "<output>: holds item <i>, which is not among the <n> items of <manifest>
// in shard <k>/<N> (results of another manifest or shard?)", and
// "<output>: cannot rewrite without the error lines: <reason>".
ResumedResults resumeResults(ResultsLock& lock, const std::string& manifest, std::size_t items, const Shard& shard,
                             bool retryFailed);

// Appends result lines to a file, each in one write(2) of the whole line, so
// that lines from several threads never mix and a killed writer leaves at
// most its last line torn. Opening cuts a torn last line away (`completeBytes`
// from readResults). Throws std::runtime_error "<path>: <reason>" when the
// file cannot be opened or written.
class ResultsWriter {
public:
  ResultsWriter(const std::string& path, std::size_t completeBytes);
  ~ResultsWriter();
  ResultsWriter(const ResultsWriter&) = delete;
  ResultsWriter& operator=(const ResultsWriter&) = delete;

  void Append(const nlohmann::json& line);

private:
  std::string path_;
  int fd_;
  std::mutex mutex_;
};

}  // namespace fieldpot
