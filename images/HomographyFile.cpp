/*
 * Reads a 3 x 3 homography from a text file. Commas are turned into spaces, and each remaining
 * word must parse in full as a finite number. Exactly nine numbers fill the matrix row by row, and
 * the matrix must then pass homographyProblem. readHomographyFile adds the conversion from the
 * file's convention to the plane (metres) to image form.
 */
#include "images/HomographyFile.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "geometry/Homography.h"

namespace fieldpot {

arma::mat33 readHomographyFile(const std::string& path, const HomographyConvention& convention) {
  return toMetresPlaneToImage(readHomographyNumbers(path), convention);
}

arma::mat33 readHomographyNumbers(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
  std::ostringstream content;
  content << file.rdbuf();
  std::string text = content.str();
  for (char& c : text) {
    // "1,2,3" is read as "1 2 3"; any other separator, as in "1;2", stays inside a word and fails
    // the number check.
    if (c == ',') c = ' ';
  }
  std::istringstream words(text);
  std::vector<double> values;
  std::string word;
  while (words >> word) {
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    // strtod must consume the whole word, so "3x" stops at the x and is refused; >> never yields
    // an empty word.
    if (end != word.c_str() + word.size()) {
      throw std::runtime_error(path + ": \"" + word + "\" is not a number (a homography file holds nine numbers)");
    }
    // strtod accepts "inf" and "nan", so finiteness is checked separately; the entry is numbered
    // from 1.
    if (!std::isfinite(value)) throw std::runtime_error(path + ": entry " + std::to_string(values.size() + 1) +
                                                        " is not finite");
    values.push_back(value);
  }
  if (values.size() != 9) {
    throw std::runtime_error(path + ": expected nine numbers (a 3 x 3 matrix, row by row), got " +
                             std::to_string(values.size()));
  }
  arma::mat33 H;
  for (arma::uword r = 0; r < 3; ++r)
    for (arma::uword c = 0; c < 3; ++c) H(r, c) = values[3 * r + c];
  if (const std::string problem = homographyProblem(H); !problem.empty()) {
    throw std::runtime_error(path + ": the homography is " + problem);
  }
  return H;
}

}  // namespace fieldpot
