// Clearing runs of words, 32 bytes a store where the processor has AVX2.
#include "gfx/clear_words.h"
#include <cstring>
#include "gfx/processor.h"
#if ZUBRIK_AVX2
#include <immintrin.h>
#endif

#if ZUBRIK_AVX2
// Four 32-byte stores a turn; the words before the first whole line of four and after the last are cleared
// one by one. (The empty asm keeps the compiler from turning the loop back into a call of memset.)
__attribute__((target("avx2"))) static void clear_words_avx2(uint32_t* words, size_t count) {
    const __m256i zero = _mm256_setzero_si256();
    size_t k = 0;
    for (; k < count && ((uintptr_t)(words + k) & 31) != 0; k++) words[k] = 0;
    for (; k + 32 <= count; k += 32) {
        uint32_t* at = words + k;
        asm("" : "+r"(at));
        _mm256_store_si256((__m256i*)at, zero);
        _mm256_store_si256((__m256i*)(at + 8), zero);
        _mm256_store_si256((__m256i*)(at + 16), zero);
        _mm256_store_si256((__m256i*)(at + 24), zero);
    }
    for (; k < count; k++) words[k] = 0;
}
static const bool clear_with_avx2 = processor_has_avx2();
#endif

void clear_words(uint32_t* words, size_t count) {
#if ZUBRIK_AVX2
    if (clear_with_avx2) return clear_words_avx2(words, count);
#endif
    std::memset(words, 0, count * sizeof *words);
}
