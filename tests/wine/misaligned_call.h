// Calls into a DLL with the stack pointer misaligned on purpose, as a host
// may: 32-bit Windows promises only 4-byte alignment at a call.
#pragma once

#include <cstdint>

namespace wine_tests {

// Calls the stdcall function `function` with `count` 4-byte arguments so that
// at the call instruction the stack pointer is `offset` bytes past a multiple
// of 16 (0 is the alignment compilers keep; 4, 8 and 12 are what a host may
// give). Returns the function's eax.
std::uint32_t CallWithStackOffset(const void* function, const std::uint32_t* args,
                                  std::uint32_t count, std::uint32_t offset);

// A stdcall function of one argument that returns the stack pointer at its
// entry (the return address on top): for checking the call above.
extern "C" std::uint32_t __stdcall StackAtEntry(std::uint32_t);

}  // namespace wine_tests
