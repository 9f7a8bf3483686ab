// The simulation's one random source: the sequence of the C library's rand() as it runs unseeded, drawn only
// where the rules say. Generated here without rand()'s lock; the numbers are the same, draw for draw.
#pragma once
#include <cstdint>

// The additive lagged-Fibonacci state behind glibc's rand(): the last 34 values, pos the oldest.
struct RandState {
    uint32_t r[34];
    int pos;
};

// The state rand() has before its first draw in a process that never called srand().
RandState sim_rand_initial();
// The next number of a sequence, 0..2147483647.
constexpr int sim_rand_next(RandState& s) {
    const int p = s.pos;
    const uint32_t v = s.r[p >= 31 ? p - 31 : p + 3] + s.r[p >= 3 ? p - 3 : p + 31];
    s.r[p] = v;
    s.pos = p == 33 ? 0 : p + 1;
    return (int)(v >> 1);
}

extern RandState sim_rand_state;
// Puts the shared sequence back to its start, as in a fresh process.
void sim_rand_reset();

inline int sim_rand() { return sim_rand_next(sim_rand_state); }
