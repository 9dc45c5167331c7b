#pragma once

namespace fieldpot {

// Where a failing call went: files (record and weights files) or input only.
enum class ErrorOrigin { kInput, kFile };

// Raises the exception being handled as the Python exception it stands for,
// with the library's message: ValueError for bad input (std::invalid_argument,
// Armadillo's std::logic_error, and std::runtime_error outside files),
// OSError for std::runtime_error from a file call, MemoryError for
// std::bad_alloc and for a refusal of work over a memory limit
// (MemoryLimitExceeded); Python's own errors pass unchanged. Call it only from a
// catch block, with the GIL held:
//   try { ... } catch (...) { raiseAsPython(ErrorOrigin::kFile); }
[[noreturn]] void raiseAsPython(ErrorOrigin origin);

}  // namespace fieldpot
