// A frame in memory: single-precision samples, row-major, the sample of
// column x and row y at index x + y * width. Every image the tool reads,
// makes or writes is one.
#pragma once

#include <cstdint>
#include <vector>

struct FloatImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<float> samples;
};
