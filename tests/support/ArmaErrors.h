#pragma once

// Armadillo's errors as the library lets them through: std::logic_error with
// an exact message, printed first as "error: <message>" on std::cerr.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>

#include "tests/support/StreamCapture.h"

namespace fieldpot::testsupport {

inline constexpr char kMatBounds[] = "Mat::operator(): index out of bounds";
inline constexpr char kElemBounds[] = "Mat::elem(): index out of bounds";
inline constexpr char kCubeBounds[] = "Cube::operator(): index out of bounds";
inline constexpr char kSizeTooLarge[] = "arma::memory::acquire(): requested size is too large";

// Expects call() to throw std::logic_error whose message is exactly `message`,
// after Armadillo has printed "error: <message>".
inline void expectArmaError(const std::function<void()>& call, const std::string& message) {
  StreamCapture capture(std::cerr);
  try {
    call();
    ADD_FAILURE() << "expected std::logic_error \"" << message << "\", nothing was thrown";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), message);
    EXPECT_THAT(capture.text(), ::testing::HasSubstr("error: " + message + "\n"));
  }
}

}  // namespace fieldpot::testsupport
