// Vector constants of eight equal 32-bit lanes kept in memory, for the AVX2 paths of the update pass.
#pragma once
#include <cstdint>
#include "gfx/processor.h"
#if ZUBRIK_AVX2
#include <immintrin.h>

// Eight equal lanes of V kept in memory (and never written), so that a vector constant takes one load or
// none (a memory operand), where from an immediate the compiler builds it in two or three instructions.
// (Not const and not internal, so that the compiler cannot fold it back into an immediate.)
template <uint32_t V>
alignas(32) uint32_t equal_lanes_of[8] = {V, V, V, V, V, V, V, V};
template <uint32_t V>
__attribute__((target("avx2"))) inline __m256i equal_lanes() {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(equal_lanes_of<V>));
}
#endif
