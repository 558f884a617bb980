/*
 * Shared timing helpers: one call measured in milliseconds, and the median of repeated
 * measurements.
 */
#pragma once
// Wall time of one call, from the performance counter.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <vector>

inline double Millis(const std::function<void()>& body) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  body();
  QueryPerformanceCounter(&end);
  return double(end.QuadPart - start.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Of four sorted values this returns the third (index 2), the upper of the two middle ones.
  return values[values.size() / 2];
}
