// Timing with the performance counter, and the median that every figure is taken as.
#pragma once
#include <vector>

double NowMicroseconds();

// How long `call` took, in microseconds.
template <class Call> double MicrosecondsFor(Call call) {
  double start = NowMicroseconds();
  call();
  return NowMicroseconds() - start;
}

double Median(std::vector<double> samples);
