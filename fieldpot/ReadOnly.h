#pragma once

namespace fieldpot {

// The library's accessors and calls take non-const references, yet only read
// what they are given (tests/inputs_unchanged_test.cpp checks every call bit
// for bit). Code above the library takes const references and passes them on
// through this, the one place where const is cast away.
template <typename T>
T& readOnly(const T& value) {
  return const_cast<T&>(value);
}

}  // namespace fieldpot
