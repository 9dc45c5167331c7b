#pragma once

#include <vector>

#include "geometry/FieldMetrics.h"

namespace fieldpot {

// Mean and median of one metric over a set of records; NaN for an empty set.
// The median of an even count is the mean of the two middle values. A record
// whose found layout has no homography adds a projection error of +infinity,
// which the mean keeps and the median ranks last.
struct MetricSummary {
  double mean = 0.0;
  double median = 0.0;
};

MetricSummary summariseValues(std::vector<double> values);

struct MetricsSummary {
  MetricSummary iouPart;
  MetricSummary iouWhole;
  MetricSummary projectionError;  // metres
};

MetricsSummary summariseMetrics(const std::vector<FieldMetrics>& metrics);

}  // namespace fieldpot
