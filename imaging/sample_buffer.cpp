#include "imaging/sample_buffer.h"

#include "imaging/huge_pages.h"

std::vector<float> SampleBuffer(std::size_t count) { return LargeVector<float>(count); }
