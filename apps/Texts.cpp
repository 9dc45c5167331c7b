/*
 * Formats a layout, a search space and a search's progress as the one-line texts the commands
 * print. A layout and a tblr vector both hold eight entries (t, t, b, b, l, l, r, r). layoutText
 * reads only the first entry of each side's pair, while spaceText prints every pair as a range and
 * adds properLayoutCount's count.
 */
#include "apps/Texts.h"

#include <cstdio>

#include "geometry/Tblr.h"

namespace fieldpot {

std::string layoutText(const arma::Col<long long>& layout) {
  return "top " + std::to_string(layout(0)) + ", bottom " + std::to_string(layout(2)) + ", left " +
         std::to_string(layout(4)) + ", right " + std::to_string(layout(6));
}

std::string spaceText(const arma::Col<long long>& tblr) {
  char count[32];
  // %.4g keeps the count short, so 123456 layouts print as 1.235e+05.
  std::snprintf(count, sizeof count, "%.4g", properLayoutCount(tblr));
  return "top " + std::to_string(tblr(0)) + ".." + std::to_string(tblr(1)) + ", bottom " + std::to_string(tblr(2)) +
         ".." + std::to_string(tblr(3)) + ", left " + std::to_string(tblr(4)) + ".." + std::to_string(tblr(5)) +
         ", right " + std::to_string(tblr(6)) + ".." + std::to_string(tblr(7)) + " (" + count + " layouts)";
}

std::string progressText(const SearchProgress& p, double layouts) {
  char text[160];
  // A positive `layouts` picks the exhaustive text, where the best score prints as 0 until some
  // layout has been scored.
  if (layouts > 0) {
    std::snprintf(text, sizeof text, "exhaustive search: %zu of %.0f layouts scored, best score %.6g", p.nodesScored,
                  layouts, p.bestLayoutScore.value_or(0.0));
  } else if (p.bestLayoutScore) {
    // The gap is the best open bound minus the best score so far: a bound of 12.5 and a best of 12
    // give 0.5.
    std::snprintf(text, sizeof text, "searching: %zu nodes scored, best bound %.6g, gap %.3g", p.nodesScored,
                  p.bestOpenBound, p.bestOpenBound - *p.bestLayoutScore);
  } else {
    std::snprintf(text, sizeof text, "searching: %zu nodes scored, best bound %.6g, no layout yet", p.nodesScored,
                  p.bestOpenBound);
  }
  return text;
}

}  // namespace fieldpot
