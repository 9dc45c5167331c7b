/*
 * Builds CLI11 validators that accept an option only when its whole text parses as a number within
 * an inclusive range. Each validator returns an empty string on success. Otherwise it returns a
 * message naming the range and the input. The second argument labels the option's type in help.
 */
#include "apps/OptionChecks.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fieldpot {

namespace {

std::string numberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

CLI::Validator numberIn(double low, double high) {
  // Bounds print with %.6g, so 1e-6 reads "1e-06" in messages and help.
  const std::string range = numberText(low) + " to " + numberText(high);
  return CLI::Validator(
      [low, high, range](std::string& input) -> std::string {
        const std::string problem = "expected a number from " + range + ", got " + input;
        const char* begin = input.c_str();
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(begin, &end);
        // end must reach the end of the input, so "3x" or "" fails; inf and nan fail the isfinite
        // test.
        if (input.empty() || end != begin + input.size() || !std::isfinite(value)) return problem;
        if (value < low || value > high) return problem;
        return "";
      },
      "NUMBER in [" + range + "]");
}

CLI::Validator wholeIn(long long low, long long high) {
  const std::string range = std::to_string(low) + " to " + std::to_string(high);
  return CLI::Validator(
      [low, high, range](std::string& input) -> std::string {
        const std::string problem = "expected a whole number from " + range + ", got " + input;
        const char* begin = input.c_str();
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(begin, &end, 10);
        // ERANGE catches values beyond long long, and "1.5" fails because strtoll stops at the
        // point.
        if (input.empty() || end != begin + input.size() || errno == ERANGE) return problem;
        if (value < low || value > high) return problem;
        return "";
      },
      "INT in [" + range + "]");
}

}  // namespace fieldpot
