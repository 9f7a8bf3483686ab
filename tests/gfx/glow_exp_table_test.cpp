// The glow kernel's table of exponentials holds exactly what glibc's expf gives for it.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "gfx/glow_exp_table.h"

namespace {

float (*volatile c_expf)(float) = expf;   // the C library's, computed at run time

TEST(GlowExpTable, HoldsTheCLibrarysExponentialOfEachSquaredDistance) {
    for (int n = 0; n < GLOW_EXP_COUNT; n++) {
        const float want = c_expf(-0.1f * (float)n);
        EXPECT_EQ(std::memcmp(&GLOW_EXP[n], &want, sizeof want), 0) << n;
    }
}

}  // namespace
