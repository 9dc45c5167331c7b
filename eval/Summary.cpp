/*
 * Reduces per-record values to a mean and a median. summariseValues takes its vector by value so
 * that it can sort it. summariseMetrics splits each FieldMetrics into three lists, iouPart,
 * iouWhole and the mean projection error, and summarises each list.
 */
#include "eval/Summary.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace fieldpot {

MetricSummary summariseValues(std::vector<double> values) {
  if (values.empty()) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  MetricSummary summary;
  // The mean is taken before sorting; one +infinity makes it +infinity.
  summary.mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  // Even count {4, 1, 3, 2} sorts to 1 2 3 4, middle 2, so the median is (2+3)/2 = 2.5; an odd
  // count of 3 takes index 1.
  summary.median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
  return summary;
}

MetricsSummary summariseMetrics(const std::vector<FieldMetrics>& metrics) {
  std::vector<double> part, whole, projection;
  for (const FieldMetrics& m : metrics) {
    part.push_back(m.iouPart);
    whole.push_back(m.iouWhole);
    projection.push_back(m.projection.mean);
  }
  return {summariseValues(part), summariseValues(whole), summariseValues(projection)};
}

}  // namespace fieldpot
