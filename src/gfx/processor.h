// What the processor runs beyond the baseline the program is built for, asked where code is chosen once
// (at start or on first use, never for each frame).
#pragma once

// Whether the processor has AVX2 (always false off x86).
inline bool processor_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();   // (a static initialiser may ask before the run-time library has looked)
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}
