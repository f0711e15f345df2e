#include "tests/support/Percentile.h"

#include <algorithm>
#include <cmath>

namespace korvane::test {

double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const size_t rank = static_cast<size_t>(std::ceil(fraction * double(samples.size())));
    return samples[std::max<size_t>(rank, 1) - 1];
}

} // namespace korvane::test
