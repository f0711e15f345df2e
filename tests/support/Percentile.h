#pragma once

#include <vector>

namespace korvane::test {

// The sample at or above `fraction` (0.5: the median, 0.95: the 95th percentile) of the samples, by
// nearest rank; 0 when there are none.
double percentile(std::vector<double> samples, double fraction);

} // namespace korvane::test
