// The start state of the unseeded rand() sequence, built the way the C library seeds it with 1.
#include "sim/random.h"

namespace {

constexpr RandState initial_state() {
    // Seed words by the minimal standard generator (16807 * r mod 2^31 - 1, Schrage's method), the first
    // three repeated, then 310 steps discarded before the first number is handed out.
    uint32_t w[34] = {};
    int32_t r = 1;
    w[0] = 1;
    for (int i = 1; i < 31; i++) {
        const int32_t hi = r / 127773, lo = r % 127773;
        r = 16807 * lo - 2836 * hi;
        if (r < 0) r += 2147483647;
        w[i] = (uint32_t)r;
    }
    for (int i = 31; i < 34; i++) w[i] = w[i - 31];
    RandState s{};
    for (int i = 0; i < 34; i++) s.r[i] = w[i];
    s.pos = 0;
    for (int i = 0; i < 310; i++) sim_rand_next(s);
    return s;
}

}  // namespace

RandState sim_rand_initial() { return initial_state(); }

constinit RandState sim_rand_state = initial_state();

void sim_rand_reset() { sim_rand_state = initial_state(); }
