// FITS stores samples big-endian; this machine's words are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Stores each of the n 32-bit words at `from` into `to` with its bytes
// reversed, four words at a time where the processor has SSE2; `to` may be
// `from`.
inline void SwapWordBytes(const std::uint32_t* from, std::uint32_t* to, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    // The two halves of each word change places, then the two bytes of each
    // half.
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), v);
  }
#endif
  for (; i < n; ++i) to[i] = __builtin_bswap32(from[i]);
}

// The same in place.
inline void SwapWordBytes(std::uint32_t* words, std::size_t n) { SwapWordBytes(words, words, n); }
