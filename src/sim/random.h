// The simulation's one random source: the C library's rand(), never seeded, drawn only where the rules say.
#pragma once
#include <cstdlib>

inline int sim_rand() { return std::rand(); }
