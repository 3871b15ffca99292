/*
 * Turns performance counter ticks into microseconds and takes medians without a full sort.
 */
#include "bench/stopwatch.h"

#include <windows.h>

#include <algorithm>

double NowMicroseconds() {
  static const double ticksPerMicrosecond = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart) / 1e6;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / ticksPerMicrosecond;
}

double Median(std::vector<double> samples) {
  if (samples.empty())
    return 0;
  size_t middle = samples.size() / 2;
  std::nth_element(samples.begin(), samples.begin() + static_cast<long>(middle), samples.end());
  double upper = samples[middle];
  if (samples.size() % 2 == 1)
    return upper;
  // nth_element left nothing greater than `upper` in front of it, so the largest value there is
  // the lower middle: {4, 1, 3, 2} gives 3 and 2, hence 2.5.
  double lower = *std::max_element(samples.begin(), samples.begin() + static_cast<long>(middle));
  return (lower + upper) / 2;
}
