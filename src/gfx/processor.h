// What the processor runs beyond the baseline the program is built for, asked where code is chosen once
// (at start or on first use, never for each frame), and which vector paths the build compiles.
#pragma once

// The build's one switch of the x86 vector paths (CMake's ZUBRIK_X86). Where it is off, or the target is not
// x86, every SSE2 and AVX2 path gives way to its portable twin, which computes the same bits.
#ifndef ZUBRIK_X86
#error "ZUBRIK_X86 is set by the build (1: the x86 vector paths, 0: their portable twins)"
#endif
#if ZUBRIK_X86 && defined(__SSE2__)
#define ZUBRIK_SSE2 1
#else
#define ZUBRIK_SSE2 0
#endif
#if ZUBRIK_X86 && (defined(__x86_64__) || defined(__i386__))
#define ZUBRIK_AVX2 1
#else
#define ZUBRIK_AVX2 0
#endif

// Whether the processor has AVX2 (always false where the AVX2 paths are not built).
inline bool processor_has_avx2() {
#if ZUBRIK_AVX2
    __builtin_cpu_init();   // (a static initialiser may ask before the run-time library has looked)
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}
