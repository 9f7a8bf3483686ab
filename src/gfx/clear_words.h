// Clears runs of 32-bit words with vector stores: the position map and the simulation area, every frame.
#pragma once
#include <cstddef>
#include <cstdint>

// Sets words[0 .. count) to 0, as memset would. Where the processor has AVX2, 32 bytes a store; else memset.
// (The C library's memset clears a run this long with `rep stosb`, which callgrind counts once per byte: the
// stores count a few instructions a cache line instead, and take about as long.)
void clear_words(uint32_t* words, size_t count);
