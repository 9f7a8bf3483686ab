// Tests of the air model: the blur kernel, edge damping, walls, fans, clamping, and the vector step
// against the plain loops.
#include <gtest/gtest.h>
#include <cstdint>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>
#include "sim/air.h"
#include "sim/walls.h"

namespace {

inline int cell(int cx, int cy) { return cy * GRID_W + cx; }

void reset_air() {
    air_clear();
    walls_clear();
    air_init_kernel();
}

// One frame as the frame loop runs it.
void frame(bool paused = false) {
    air_prepare();
    if (!paused) air_step();
}

void wall_ring(int x0, int y0, int x1, int y1, uint8_t code) {
    for (int cy = y0; cy <= y1; cy++)
        for (int cx = x0; cx <= x1; cx++)
            if (cx == x0 || cx == x1 || cy == y0 || cy == y1) wall_map.code[cell(cx, cy)] = code;
}

void fill_pressure(int x0, int y0, int x1, int y1, float p) {
    for (int cy = y0; cy <= y1; cy++)
        for (int cx = x0; cx <= x1; cx++) air.pressure[cell(cx, cy)] = p;
}

bool all_zero(const float* a) {
    for (int c = 0; c < GRID_CELLS; c++)
        if (a[c] != 0.0f) return false;
    return true;
}

TEST(AirKernel, WeightsAreTheNormalisedGaussian) {
    reset_air();
    const float(&k)[3][3] = air.blur_kernel;
    EXPECT_NEAR(k[0][0], 0.0113437f, 5e-7f);
    EXPECT_NEAR(k[0][1], 0.0838195f, 5e-7f);
    EXPECT_NEAR(k[1][1], 0.6193470f, 5e-7f);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            EXPECT_EQ(k[i][j], k[j][i]);
            EXPECT_EQ(k[i][j], k[2 - i][2 - j]);
        }
}

struct AirScene {
    const char* name;
    void (*setup)();
    void (*run)();
    void (*check)();
};

const AirScene scenes[] = {
    {"still air stays exactly zero", [] {},
     [] { for (int i = 0; i < 50; i++) frame(); },
     [] {
         EXPECT_TRUE(all_zero(air.pressure));
         EXPECT_TRUE(all_zero(air.vx));
         EXPECT_TRUE(all_zero(air.vy));
         uint32_t bits = 0;
         for (int c = 0; c < GRID_CELLS; c++) {
             uint32_t u;
             std::memcpy(&u, &air.vx[c], 4);
             bits |= u;
         }
         EXPECT_EQ(bits, 0u) << "no negative zeros either";
     }},
    {"a lone pressure keeps 99.99 after the divergence phase",
     [] { air.pressure[cell(60, 50)] = 100.0f; },
     [] { air_step_partial(1); },
     [] {
         EXPECT_FLOAT_EQ(air.pressure[cell(60, 50)], 99.99f);
         EXPECT_EQ(air.pressure[cell(61, 50)], 0.0f);
     }},
    {"values beyond the limit are stored as exactly 256 and -256",
     [] {
         for (int c = 0; c < GRID_CELLS; c++) {
             air.pressure[c] = 1000.0f;
             air.vx[c] = -1000.0f;
             air.vy[c] = 900.0f;
         }
     },
     [] { air_step(); },
     [] {
         EXPECT_EQ(air.pressure[cell(60, 50)], 256.0f);
         EXPECT_EQ(air.vx[cell(60, 50)], -256.0f);
         EXPECT_EQ(air.vy[cell(60, 50)], 256.0f);
         for (int c = 0; c < GRID_CELLS; c++) {
             ASSERT_LE(air.pressure[c], 256.0f);
             ASSERT_GE(air.vx[c], -256.0f);
         }
     }},
    {"a closed solid box holds its uniform pressure",
     [] {
         wall_ring(40, 30, 60, 50, WALL_SOLID);
         fill_pressure(41, 31, 59, 49, 10.0f);
     },
     [] { for (int i = 0; i < 100; i++) frame(); },
     [] {
         float expect = 10.0f;
         for (int i = 0; i < 100; i++) expect *= 0.9999f;
         for (int cy = 31; cy <= 49; cy++)
             for (int cx = 41; cx <= 59; cx++) {
                 ASSERT_NEAR(air.pressure[cell(cx, cy)], expect, 1e-3f) << cx << "," << cy;
                 ASSERT_NEAR(air.vx[cell(cx, cy)], 0.0f, 1e-5f);
             }
         // Nothing gets out.
         EXPECT_EQ(air.pressure[cell(39, 40)], 0.0f);
         EXPECT_EQ(air.pressure[cell(50, 51)], 0.0f);
     }},
    {"a charged E-wall box leaks the step after it is charged",
     [] {
         wall_ring(40, 30, 60, 50, WALL_EWALL);
         fill_pressure(41, 31, 59, 49, 10.0f);
     },
     [] {
         for (int i = 0; i < 10; i++) frame();
         EXPECT_EQ(air.pressure[cell(39, 40)], 0.0f) << "closed while uncharged";
         for (int cy = 30; cy <= 50; cy++)
             for (int cx = 40; cx <= 60; cx++)
                 if (wall_map.code[cell(cx, cy)] == WALL_EWALL) charge_map.charge[cell(cx, cy)] = CHARGE_FRESH;
         frame();
     },
     [] { EXPECT_GT(air.pressure[cell(39, 40)], 0.0f); }},
    {"a fan adds its velocity after blur and advection",
     [] {
         wall_map.code[cell(70, 40)] = WALL_FAN;
         air.fan_vx[cell(70, 40)] = 1.0f;
     },
     [] { frame(); },
     [] {
         EXPECT_EQ(air.vx[cell(70, 40)], 1.0f);
         EXPECT_EQ(air.vy[cell(70, 40)], 0.0f);
         for (int i = 0; i < 300; i++) frame();
         for (int c = 0; c < GRID_CELLS; c++) ASSERT_LE(air.vx[c], 256.0f);
     }},
    {"paused: the edge bands decay and the interior stays",
     [] {
         air.pressure[cell(0, 50)] = 100.0f;
         air.pressure[cell(0, 0)] = 100.0f;
         air.pressure[cell(60, 50)] = 100.0f;
     },
     [] { frame(true); },
     [] {
         EXPECT_FLOAT_EQ(air.pressure[cell(0, 50)], 80.0f);
         EXPECT_FLOAT_EQ(air.pressure[cell(0, 0)], 64.0f);
         EXPECT_EQ(air.pressure[cell(60, 50)], 100.0f);
         frame(true);
         EXPECT_FLOAT_EQ(air.pressure[cell(0, 50)], 64.0f);
     }},
};

class AirScenes : public testing::TestWithParam<AirScene> {};

TEST_P(AirScenes, Behaves) {
    reset_air();
    GetParam().setup();
    GetParam().run();
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P(Grid, AirScenes, testing::ValuesIn(scenes), [](const testing::TestParamInfo<AirScene>& info) {
    std::string n;
    for (const char* p = info.param.name; *p; p++) n += (std::isalnum((unsigned char)*p) ? *p : '_');
    return n;
});

TEST(AirStep, GradientTurnsALonePressureIntoOutwardFlow) {
    reset_air();
    air.pressure[cell(60, 50)] = 100.0f;
    air_step_partial(2);
    float f = 0.4f * 99.99f;
    EXPECT_NEAR(air.vx[cell(60, 50)], f, 1e-3f);    // right face
    EXPECT_NEAR(air.vx[cell(59, 50)], -f, 1e-3f);   // left face
    EXPECT_NEAR(air.vy[cell(60, 50)], f, 1e-3f);    // face below
    EXPECT_NEAR(air.vy[cell(60, 49)], -f, 1e-3f);   // face above
    EXPECT_EQ(air.vx[cell(61, 50)], 0.0f);

    // Row 95 and column 135 are left alone by the gradient.
    reset_air();
    air.pressure[cell(135, 40)] = 50.0f;
    air.pressure[cell(60, 95)] = 50.0f;
    air.vx[cell(135, 40)] = 3.0f;
    air.vy[cell(60, 95)] = 3.0f;
    air_step_partial(2);
    EXPECT_EQ(air.vx[cell(135, 40)], 3.0f);
    EXPECT_EQ(air.vy[cell(60, 95)], 3.0f);
    EXPECT_NE(air.vx[cell(134, 40)], 0.0f);
}

TEST(AirStep, BlockedFacesAreZeroedByThePreparation) {
    reset_air();
    for (int c = 0; c < GRID_CELLS; c++) air.vx[c] = air.vy[c] = 5.0f;
    wall_map.code[cell(30, 30)] = WALL_CONDUCTOR;
    wall_map.code[cell(31, 30)] = WALL_EWALL;   // uncharged: blocks
    wall_map.code[cell(32, 30)] = WALL_EWALL;
    charge_map.charge[cell(32, 30)] = 3;        // charged: open
    wall_map.code[cell(0, 30)] = WALL_SOLID;    // column 0 is not examined
    air_prepare();
    EXPECT_EQ(air.vx[cell(29, 30)], 0.0f);
    EXPECT_EQ(air.vx[cell(30, 30)], 0.0f);
    EXPECT_EQ(air.vy[cell(30, 29)], 0.0f);
    EXPECT_EQ(air.vy[cell(31, 30)], 0.0f);
    EXPECT_EQ(air.vy[cell(32, 30)], 5.0f);
    EXPECT_EQ(air.vy[cell(32, 29)], 5.0f);
    EXPECT_EQ(air.vy[cell(0, 30)], 0.9f * 5.0f) << "column 0 gets only the edge band";
    EXPECT_TRUE(air_blocked(30, 30));
    EXPECT_TRUE(air_blocked(31, 30));
    EXPECT_FALSE(air_blocked(32, 30));
}

// A deterministic scene generator of its own (the simulation's random source is not touched).
uint32_t lcg_state;
uint32_t lcg() {
    lcg_state = lcg_state * 1664525u + 1013904223u;
    return lcg_state >> 8;
}
float lcg_float(float range) { return ((float)(lcg() % 20001) / 10000.0f - 1.0f) * range; }

void random_scene(uint32_t seed) {
    reset_air();
    lcg_state = seed;
    for (int c = 0; c < GRID_CELLS; c++) {
        air.pressure[c] = lcg_float(300.0f);
        air.vx[c] = lcg_float(lcg() % 4 == 0 ? 300.0f : 20.0f);
        air.vy[c] = lcg_float(lcg() % 4 == 0 ? 300.0f : 20.0f);
        uint32_t r = lcg() % 100;
        if (r < 30) {
            static const uint8_t kinds[] = {WALL_SOLID, WALL_CONDUCTOR, WALL_EWALL, WALL_FAN, WALL_DETECTOR,
                                            WALL_STREAMLINE, WALL_ABSORB};
            wall_map.code[c] = kinds[lcg() % 7];
            charge_map.charge[c] = (uint8_t)(lcg() % 2 ? lcg() % 17 : 0);
            air.fan_vx[c] = lcg_float(2.0f);
            air.fan_vy[c] = lcg_float(2.0f);
        }
    }
    air.vx[cell(50, 50)] = -0.0f;
    air.pressure[cell(51, 50)] = -0.0f;
}

struct Fields {
    float p[GRID_CELLS], vx[GRID_CELLS], vy[GRID_CELLS];
};
Fields snapshot;

TEST(AirStep, VectorStepGivesTheBitsOfThePlainLoops) {
    std::vector<int> widths = {4};
    if (__builtin_cpu_supports("avx2")) widths.push_back(8);
    for (int lanes : widths) {
        for (uint32_t seed : {1u, 2u, 77u}) {
            random_scene(seed);
            for (int i = 0; i < 8; i++) {
                air_prepare();
                air_step_scalar();
            }
            std::memcpy(snapshot.p, air.pressure, sizeof snapshot.p);
            std::memcpy(snapshot.vx, air.vx, sizeof snapshot.vx);
            std::memcpy(snapshot.vy, air.vy, sizeof snapshot.vy);
            random_scene(seed);
            air_vector_lanes = lanes;
            for (int i = 0; i < 8; i++) {
                air_prepare();
                air_step();
            }
            air_vector_lanes = -1;
            EXPECT_EQ(std::memcmp(snapshot.p, air.pressure, sizeof snapshot.p), 0) << lanes << " lanes, seed " << seed;
            EXPECT_EQ(std::memcmp(snapshot.vx, air.vx, sizeof snapshot.vx), 0) << lanes << " lanes, seed " << seed;
            EXPECT_EQ(std::memcmp(snapshot.vy, air.vy, sizeof snapshot.vy), 0) << lanes << " lanes, seed " << seed;
        }
    }
}

TEST(AirStep, ClearZeroesFieldsAndFans) {
    random_scene(5);
    air_clear();
    EXPECT_TRUE(all_zero(air.pressure));
    EXPECT_TRUE(all_zero(air.vx));
    EXPECT_TRUE(all_zero(air.vy));
    EXPECT_TRUE(all_zero(air.fan_vx));
    EXPECT_TRUE(all_zero(air.fan_vy));
}

}  // namespace
