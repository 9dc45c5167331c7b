#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace fieldpot {

// Writing a file so that its name always means a whole file, even when the
// writer is killed half-way or the disk fills: the content goes to the
// temporary name temporaryNameOf(path) beside it, which is then renamed over
// `path`. The old file, if any, stays until the rename. Two writers of one
// path at the same time are not supported: they share the temporary name.

// path + ".part".
std::string temporaryNameOf(const std::string& path);

// Creates (or truncates) the temporary file, calls `write` with it open for
// binary writing, closes it and renames it to `path`. `write` returns "" when
// it wrote everything, else the reason it could not. When opening, writing,
// closing or renaming fails, the temporary file is removed and
// std::runtime_error "<path>: <failure>: <reason>" is thrown (<reason>: what
// `write` returned, else the system's words, as strerror gives them). An
// exception from `write` goes on as it is, after the removal.
//   writeAtomically("w.json", [&](std::FILE* f) { std::fputs(text, f); return std::string(); });
void writeAtomically(const std::string& path, const std::function<std::string(std::FILE*)>& write,
                     const std::string& failure = "cannot write");

// The same for writers that open the file themselves (HDF5): `write` gets
// the temporary name and throws when it cannot write it. When the rename
// fails, std::runtime_error "<path>: <failure>: <reason>".
void writeAtomicallyByName(const std::string& path, const std::function<void(const std::string&)>& write,
                           const std::string& failure = "cannot write");

}  // namespace fieldpot
