// The simulation's tables of maths values hold exactly what glibc's cosf, sinf and expf give for them.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include "sim/maths_tables.h"

namespace {

// Called through pointers the compiler cannot see through, so the C library computes each value at run time.
float (*volatile c_cosf)(float) = cosf;
float (*volatile c_sinf)(float) = sinf;
float (*volatile c_expf)(float) = expf;

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(MathsTables, AnglesHoldTheCLibrarysCosineAndSineOfEachDegree) {
    volatile float degree = ANGLE_DEGREE;
    for (int k = 0; k < ANGLE_STEPS; k++) {
        const float angle = (float)k * degree;
        EXPECT_TRUE(same_bits(ANGLE_COS[k], c_cosf(angle))) << k;
        EXPECT_TRUE(same_bits(ANGLE_SIN[k], c_sinf(angle))) << k;
    }
}

TEST(MathsTables, AirBlurWeightsHoldTheCLibrarysExponential) {
    for (int n = 0; n < 3; n++) EXPECT_TRUE(same_bits(AIR_BLUR_EXP[n], c_expf(-2.0f * (float)n))) << n;
}

}  // namespace
