// The lock-free generator hands out the same numbers as the C library's unseeded rand().
#include <gtest/gtest.h>
#include <cstdlib>
#include "sim/random.h"

TEST(SimRand, MatchesTheCLibraryOverTheFirstMillionDraws) {
    std::srand(1);  // the unseeded start, whatever ran before in this process
    RandState s = sim_rand_initial();
    for (int n = 0; n < 1000000; n++) {
        const int want = std::rand();
        ASSERT_EQ(sim_rand_next(s), want) << "draw " << n;
    }
}

TEST(SimRand, TheSharedSequenceStartsAtTheBeginningAfterAReset) {
    for (int n = 0; n < 1000; n++) sim_rand();  // as if other tests had drawn before
    sim_rand_reset();
    RandState s = sim_rand_initial();
    for (int n = 0; n < 100; n++) EXPECT_EQ(sim_rand(), sim_rand_next(s));
}
