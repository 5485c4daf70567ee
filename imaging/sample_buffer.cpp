#include "imaging/sample_buffer.h"

#include <sys/mman.h>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cstdint>

#include "imaging/huge_pages.h"

namespace {

// Faults in the pages of [data, data + bytes) from every thread of the
// current arena at once: the kernel zeroes each fresh page as it is faulted,
// which for a frame-sized buffer costs more than the work later done in it.
// Only a head start: where the kernel refuses, the first write faults as
// before.
void PopulateOnEveryCore(void* data, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  constexpr std::uintptr_t kPiece = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(data) & ~(std::uintptr_t{4096} - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
  if (data == nullptr || bytes < 2 * kPiece) return;
  const std::uintptr_t pieces = (end - start + kPiece - 1) / kPiece;
  oneapi::tbb::parallel_for(
      oneapi::tbb::blocked_range<std::uintptr_t>(0, pieces),
      [&](const oneapi::tbb::blocked_range<std::uintptr_t>& range) {
        const std::uintptr_t first = start + range.begin() * kPiece;
        const std::uintptr_t last = std::min(start + range.end() * kPiece, end);
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
      });
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace

FrameSamples SampleBuffer(std::size_t count) {
  FrameSamples v;
  v.reserve(count);
  PreferHugePages(v.data(), count * sizeof(float));
  PopulateOnEveryCore(v.data(), count * sizeof(float));
  v.resize(count);
  return v;
}
