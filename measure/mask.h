// A mask of pixels to leave out (stars, satellite trails, bad columns): a
// masked sample becomes NaN, which every ring, sky and aperture already
// leaves out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// samples[i] = NaN where excluded[i] != 0; the spans have one size. Returns
// the number of samples masked.
std::size_t ExcludeMasked(std::span<float> samples, std::span<const std::uint8_t> excluded);
