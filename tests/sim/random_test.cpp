// The lock-free generator hands out the same numbers as the C library's unseeded rand().
#include <gtest/gtest.h>
#include <cstdlib>
#include "sim/random.h"

TEST(SimRand, MatchesTheCLibraryOverTheFirstMillionDraws) {
    RandState s = sim_rand_initial();
    for (int n = 0; n < 1000000; n++) {
        const int want = std::rand();  // this process never seeds or otherwise draws from rand()
        ASSERT_EQ(sim_rand_next(s), want) << "draw " << n;
    }
}

TEST(SimRand, TheSharedSequenceStartsAtTheBeginning) {
    RandState s = sim_rand_initial();
    for (int n = 0; n < 100; n++) EXPECT_EQ(sim_rand(), sim_rand_next(s));
}
