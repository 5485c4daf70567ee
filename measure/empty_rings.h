// Rings with no members (all masked, blank or off the frame) take the
// profile interpolated from their nearest measured neighbours, so that a
// masked star beside the nucleus does not punch a ring of zeros into the
// model.
#pragma once

#include <cstdint>
#include <span>

// values[i] and members[i] are ring i + 1's. Each ring with members[i] == 0
// takes the value interpolated linearly in radius between the nearest rings
// with members on either side, or the nearest one's value where it has only
// one side. Nothing changes when no ring has members. Returns the rings
// filled.
std::int32_t InterpolateEmptyRings(std::span<float> values, std::span<const std::int32_t> members);
