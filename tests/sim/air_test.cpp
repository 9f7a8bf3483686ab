// Tests of the air model: the blur kernel, edge damping, walls, fans, clamping, and the vector step
// against the plain loops.
#include <gtest/gtest.h>
#include <cstdint>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>
#include "sim/air.h"
#include "sim/walls.h"

namespace {

// Row-major index with no bounds check: x = GRID_W would land in the first cell of the next row,
// so callers keep both coordinates inside the grid.
inline int cell(int cx, int cy) { return cy * GRID_W + cx; }

// The air, wall and charge maps are globals shared by the tests, so a test that sets up its own
// scene starts here, directly or through random_scene.
void reset_air() {
    air_clear();
    walls_clear();
    air_init_kernel();
}

// One frame as the frame loop runs it.
void frame(bool paused = false) {
    // The preparation runs even when paused, so edge damping and the zeroing of blocked faces go
    // on while the air itself stands still.
    air_prepare();
    if (!paused) air_step();
}

// Both corners are inclusive and the interior is left untouched: a ring from (40, 30) to (60, 50)
// encloses 41..59 by 31..49, the area the box scenes then fill with pressure.
void wall_ring(int x0, int y0, int x1, int y1, uint8_t code) {
    for (int cy = y0; cy <= y1; cy++)
        for (int cx = x0; cx <= x1; cx++)
            if (cx == x0 || cx == x1 || cy == y0 || cy == y1) wall_map.code[cell(cx, cy)] = code;
}

void fill_pressure(int x0, int y0, int x1, int y1, float p) {
    for (int cy = y0; cy <= y1; cy++)
        for (int cx = x0; cx <= x1; cx++) air.pressure[cell(cx, cy)] = p;
}

// Compares by value, so minus zero passes as zero; a caller that cares about the sign has to look
// at the bits.
bool all_zero(const float* a) {
    for (int c = 0; c < GRID_CELLS; c++)
        if (a[c] != 0.0f) return false;
    return true;
}

TEST(AirKernel, WeightsAreTheNormalisedGaussian) {
    reset_air();
    // The raw weights are exp(-2 d²): 1 in the centre, 0.1353 beside it and 0.0183 at the corners.
    // They sum to 1.6146, and dividing by that gives the three numbers expected here.
    const float(&k)[3][3] = air.blur_kernel;
    EXPECT_NEAR(k[0][0], 0.0113437f, 5e-7f);
    EXPECT_NEAR(k[0][1], 0.0838195f, 5e-7f);
    EXPECT_NEAR(k[1][1], 0.6193470f, 5e-7f);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            // Exact equality is fair because mirrored offsets have the same squared distance and
            // so go through identical arithmetic.
            EXPECT_EQ(k[i][j], k[j][i]);
            EXPECT_EQ(k[i][j], k[2 - i][2 - j]);
        }
}

// The steps are plain function pointers, so their lambdas capture nothing and hand results to each
// other only through the global maps.
struct AirScene {
    const char* name;
    void (*setup)();
    void (*run)();
    void (*check)();
};
// Failure messages and the listed test names show the case by its name, not its bytes.
void PrintTo(const AirScene& c, std::ostream* os) { *os << c.name; }

const AirScene scenes[] = {
    {"still air stays exactly zero", [] {},
     [] { for (int i = 0; i < 50; i++) frame(); },
     [] {
         EXPECT_TRUE(all_zero(air.pressure));
         EXPECT_TRUE(all_zero(air.vx));
         EXPECT_TRUE(all_zero(air.vy));
         // Minus zero equals 0.0f but has its sign bit set, so the bit patterns are OR-ed
         // together: one stray sign anywhere in vx leaves the result nonzero.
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
         // With no velocity there is no divergence, so only the decay acts: 0.9999 * 100 = 99.99.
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
         // Uniform pressure behind closed faces drives no flow, and the blur replaces blocked
         // neighbours by the cell itself, so only the decay is left: about 9.90 after 100 frames.
         // The tolerance covers rounding in the blur.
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
         // These frames also load the wall cells: a blocked cell still blurs in pressure from its
         // open neighbours inside the box. Once charged, it becomes readable to the cell outside,
         // which is why one more frame is enough for a leak.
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
         // Starting from rest, exactly 1 shows that the fan is added last; added before the blur,
         // it would be spread out and leave about 0.62 here.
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
         // A side cell lies in one damped band, 100 * 0.8 = 80, while the corner lies in both a
         // column and a row band, 100 * 0.8 * 0.8 = 64.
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

// Test names may hold only letters, digits and underscores, so other characters become
// underscores; two scene names differing only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Grid, AirScenes, testing::ValuesIn(scenes), [](const testing::TestParamInfo<AirScene>& info) {
    std::string n;
    for (const char* p = info.param.name; *p; p++) n += (std::isalnum((unsigned char)*p) ? *p : '_');
    return n;
});

TEST(AirStep, GradientTurnsALonePressureIntoOutwardFlow) {
    reset_air();
    air.pressure[cell(60, 50)] = 100.0f;
    air_step_partial(2);
    // The divergence phase comes first and lowers 100 to 99.99; each face then gets 0.4 times the
    // pressure difference across it. vx belongs to the face between a cell and its right
    // neighbour, vy to the face below, hence the negative values one cell left and one cell up.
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
    // The last face the gradient does reach sees column 135 on its right: that pressure is 0.9999
    // * 50 - 0.3 * 3 = 49.095 after divergence, giving about -19.64 here.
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
    // A blocked cell closes its four faces, two of which are stored in the neighbours to the left
    // and above.
    EXPECT_EQ(air.vx[cell(29, 30)], 0.0f);
    EXPECT_EQ(air.vx[cell(30, 30)], 0.0f);
    EXPECT_EQ(air.vy[cell(30, 29)], 0.0f);
    EXPECT_EQ(air.vy[cell(31, 30)], 0.0f);
    EXPECT_EQ(air.vy[cell(32, 30)], 5.0f);
    EXPECT_EQ(air.vy[cell(32, 29)], 5.0f);
    // Column 0 is computed from column 1 before column 1 is damped itself, so the factor applies
    // once: 4.5, not 4.05.
    EXPECT_EQ(air.vy[cell(0, 30)], 0.9f * 5.0f) << "column 0 gets only the edge band";
    EXPECT_TRUE(air_blocked(30, 30));
    EXPECT_TRUE(air_blocked(31, 30));
    EXPECT_FALSE(air_blocked(32, 30));
}

// A deterministic scene generator of its own (the simulation's random source is not touched).
uint32_t lcg_state;
// The state wraps modulo 2^32. The lowest bits of such a generator repeat after very short cycles,
// so they are shifted out before callers take remainders.
uint32_t lcg() {
    lcg_state = lcg_state * 1664525u + 1013904223u;
    return lcg_state >> 8;
}
// The remainder 0..20000 maps evenly onto -range..range with both ends included; 10000 gives 0.
float lcg_float(float range) { return ((float)(lcg() % 20001) / 10000.0f - 1.0f) * range; }

// The same seed rebuilds the same scene, which lets the vector test run two implementations from
// one start. Adding, removing or reordering a draw changes the scene of each seed.
void random_scene(uint32_t seed) {
    reset_air();
    lcg_state = seed;
    for (int c = 0; c < GRID_CELLS; c++) {
        air.pressure[c] = lcg_float(300.0f);
        // About a quarter of the velocities may exceed the 256 limit and throw the advection point
        // far off; the rest stay small enough to exercise interpolation.
        air.vx[c] = lcg_float(lcg() % 4 == 0 ? 300.0f : 20.0f);
        air.vy[c] = lcg_float(lcg() % 4 == 0 ? 300.0f : 20.0f);
        uint32_t r = lcg() % 100;
        if (r < 30) {
            static const uint8_t kinds[] = {WALL_SOLID, WALL_CONDUCTOR, WALL_EWALL, WALL_FAN, WALL_DETECTOR,
                                            WALL_STREAMLINE, WALL_ABSORB};
            wall_map.code[c] = kinds[lcg() % 7];
            charge_map.charge[c] = (uint8_t)(lcg() % 2 ? lcg() % 17 : 0);
            // Fan velocities are also given to walls that are no fans, so a step that failed to
            // check the wall code would differ from the reference.
            air.fan_vx[c] = lcg_float(2.0f);
            air.fan_vy[c] = lcg_float(2.0f);
        }
    }
    // Minus zero is equal to zero in value but not in bits, and the comparisons of these scenes
    // are made on bits.
    air.vx[cell(50, 50)] = -0.0f;
    air.pressure[cell(51, 50)] = -0.0f;
}

struct Fields {
    float p[GRID_CELLS], vx[GRID_CELLS], vy[GRID_CELLS];
};
Fields snapshot;

TEST(AirStep, VectorStepGivesTheBitsOfThePlainLoops) {
    std::vector<int> widths = {4};
    // Eight lanes are tried only where the processor has AVX2, since the instructions would fault
    // elsewhere.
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
            // The lane count is a global that outlives this test, so the forced width is withdrawn
            // after each run.
            air_vector_lanes = -1;
            EXPECT_EQ(std::memcmp(snapshot.p, air.pressure, sizeof snapshot.p), 0) << lanes << " lanes, seed " << seed;
            EXPECT_EQ(std::memcmp(snapshot.vx, air.vx, sizeof snapshot.vx), 0) << lanes << " lanes, seed " << seed;
            EXPECT_EQ(std::memcmp(snapshot.vy, air.vy, sizeof snapshot.vy), 0) << lanes << " lanes, seed " << seed;
        }
    }
}

// The step once more as plain two-dimensional loops, written from the formulas with their sums in the
// fixed order; the optimised step must give its bits, so runs repeat across builds and implementations.
struct RefAir {
    // p, vx and vy hold the current fields; np, nvx and nvy collect the blurred and advected
    // results, because later cells still have to read the old neighbours.
    float p[GRID_H][GRID_W], vx[GRID_H][GRID_W], vy[GRID_H][GRID_W];
    float np[GRID_H][GRID_W], nvx[GRID_H][GRID_W], nvy[GRID_H][GRID_W];
    float k[3][3];
};
RefAir ref;

// A cell stops the air where its kind's blocks_air column says so.
bool ref_blocked(int x, int y) {
    const Barrier b = wall_kind(wall_map.code[cell(x, y)]).blocks_air;
    return b == Barrier::ALWAYS || (b == Barrier::WHILE_UNCHARGED && charge_map.charge[cell(x, y)] == 0);
}

void ref_kernel() {
    float sum = 0.0f;
    // The order of the additions and the later multiplication by the inverse, rather than a
    // division, decide the last bit of each weight, and the kernels are compared bit for bit.
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) sum = sum + (ref.k[dy + 1][dx + 1] = expf(-2.0f * (float)(dx * dx + dy * dy)));
    float inv = 1.0f / sum;
    for (auto& row : ref.k)
        for (float& w : row) w = w * inv;
}

void ref_prepare() {
    for (int y = 0; y < GRID_H; y++) {
        for (int x : {0, 1, 2, 134, 135}) ref.p[y][x] = ref.p[y][x] * 0.8f;
        for (auto* a : {ref.vx, ref.vy}) {
            // The order matters and is not symmetric. On the left, column 0 reads column 1 before
            // it is damped; on the right, column 135 reads the new column 134. A uniform 5 thus
            // becomes 4.5, 4.5 on the left but 4.5, 4.05 on the right.
            a[y][0] = 0.9f * a[y][1];
            a[y][1] = 0.9f * a[y][2];
            a[y][134] = 0.9f * a[y][133];
            a[y][135] = 0.9f * a[y][134];
        }
    }
    // Rows follow columns, so the corners are built from velocities that the column pass has
    // already damped.
    for (int x = 0; x < GRID_W; x++) {
        for (int y : {0, 1, 2, 94, 95}) ref.p[y][x] = ref.p[y][x] * 0.8f;
        for (auto* a : {ref.vx, ref.vy}) {
            a[0][x] = 0.9f * a[1][x];
            a[1][x] = 0.9f * a[2][x];
            a[94][x] = 0.9f * a[93][x];
            a[95][x] = 0.9f * a[94][x];
        }
    }
    // Closing faces comes last, since the edge bands would otherwise copy flow back into a closed
    // face. Starting at 1 keeps x - 1 and y - 1 inside the grid.
    for (int y = 1; y <= 95; y++)
        for (int x = 1; x <= 135; x++)
            if (ref_blocked(x, y)) ref.vx[y][x] = ref.vx[y][x - 1] = ref.vy[y][x] = ref.vy[y - 1][x] = 0.0f;
}

float ref_clamp(float v) { return v > 256.0f ? 256.0f : v < -256.0f ? -256.0f : v; }

void ref_step() {
    // Updating in place is fine here, as each pressure reads velocities and itself but no other
    // pressure. The inner parentheses fix the rounding of the sum.
    for (int y = 1; y <= 95; y++)
        for (int x = 1; x <= 135; x++)
            ref.p[y][x] = 0.9999f * ref.p[y][x] + 0.3f * ((ref.vx[y][x - 1] - ref.vx[y][x]) + (ref.vy[y - 1][x] - ref.vy[y][x]));
    for (int y = 0; y <= 94; y++)
        for (int x = 0; x <= 134; x++) {
            ref.vx[y][x] = 0.999f * ref.vx[y][x] + 0.4f * (ref.p[y][x] - ref.p[y][x + 1]);
            ref.vy[y][x] = 0.999f * ref.vy[y][x] + 0.4f * (ref.p[y][x] - ref.p[y + 1][x]);
            // The gradient has just put flow onto faces beside walls wherever the pressures
            // differ, so the zeroing done in the preparation has to be repeated.
            if (ref_blocked(x, y) || ref_blocked(x + 1, y)) ref.vx[y][x] = 0.0f;
            if (ref_blocked(x, y) || ref_blocked(x, y + 1)) ref.vy[y][x] = 0.0f;
        }
    for (int y = 0; y < GRID_H; y++)
        for (int x = 0; x < GRID_W; x++) {
            float bvx = 0.0f, bvy = 0.0f, bp = 0.0f;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) {
                    int sx = x + dx, sy = y + dy;
                    // A blocked or outer neighbour is replaced by the cell itself, so the weights
                    // still add up to 1 and walls drain nothing. Cell (0, 0), for instance, takes
                    // in only (1, 1) from outside itself.
                    if (!(sx >= 1 && sx <= 134 && sy >= 1 && sy <= 94 && !ref_blocked(sx, sy))) sx = x, sy = y;
                    float w = ref.k[dy + 1][dx + 1];
                    bvx = bvx + w * ref.vx[sy][sx];
                    bvy = bvy + w * ref.vy[sy][sx];
                    bp = bp + w * ref.p[sy][sx];
                }
            // Traces back to where the air came from: at x = 60 with a blurred vx of 2, the source
            // is 60 - 1.4 = 58.6, so i = 58 and fx = 0.6.
            float sx = (float)x - 0.7f * bvx, sy = (float)y - 0.7f * bvy;
            int i = (int)sx, j = (int)sy;   // the fields stay within a few hundred, so this cannot overflow
            // Truncation rounds -0.5 up to 0, but the lower bound rejects such points. Outside
            // this range the blurred velocity is kept whole, without the 0.7 factor.
            if (i >= 2 && i <= 132 && j >= 2 && j <= 92) {
                float fx = sx - (float)i, fy = sy - (float)j;
                // Bilinear sample of the field as it was before the blur; with fx = 0.6 and fy = 0
                // it takes 0.4 of column i and 0.6 of column i + 1. Pressure is not advected.
                auto L = [&](float (*a)[GRID_W]) {
                    return (1.0f - fx) * (1.0f - fy) * a[j][i] + fx * (1.0f - fy) * a[j][i + 1] +
                           (1.0f - fx) * fy * a[j + 1][i] + fx * fy * a[j + 1][i + 1];
                };
                float lx = L(ref.vx), ly = L(ref.vy);
                bvx = 0.7f * bvx + 0.3f * lx;
                bvy = 0.7f * bvy + 0.3f * ly;
            }
            // Added after the blend but before the clamp, so a fan acts at full strength yet
            // cannot push a velocity past 256.
            if (wall_map.code[cell(x, y)] == WALL_FAN) {
                bvx += air.fan_vx[cell(x, y)];
                bvy += air.fan_vy[cell(x, y)];
            }
            ref.nvx[y][x] = ref_clamp(bvx);
            ref.nvy[y][x] = ref_clamp(bvy);
            ref.np[y][x] = ref_clamp(bp);
        }
    std::memcpy(ref.vx, ref.nvx, sizeof ref.vx);
    std::memcpy(ref.vy, ref.nvy, sizeof ref.vy);
    std::memcpy(ref.p, ref.np, sizeof ref.p);
}

TEST(AirStep, GivesTheBitsOfTheFormulasInTheirWrittenOrder) {
    for (uint32_t seed : {3u, 9u}) {
        random_scene(seed);
        ref_kernel();
        // Checked first, because a single differing weight would show up as a mismatch in the
        // fields with no hint of its cause.
        ASSERT_EQ(std::memcmp(ref.k, air.blur_kernel, sizeof ref.k), 0);
        // Only the three fields are copied. The reference reads walls, charges and fan velocities
        // from the shared globals, so the charge flip below reaches both sides at once.
        std::memcpy(ref.p, air.pressure, sizeof ref.p);
        std::memcpy(ref.vx, air.vx, sizeof ref.vx);
        std::memcpy(ref.vy, air.vy, sizeof ref.vy);
        for (int n = 0; n < 30; n++) {
            if (n == 15)   // E-walls change state half-way
                for (int c = 0; c < GRID_CELLS; c++)
                    if (wall_map.code[c] == WALL_EWALL) charge_map.charge[c] = charge_map.charge[c] ? 0 : 5;
            air_prepare();
            air_step();
            ref_prepare();
            ref_step();
            ASSERT_EQ(std::memcmp(ref.p, air.pressure, sizeof ref.p), 0) << "seed " << seed << " step " << n;
            ASSERT_EQ(std::memcmp(ref.vx, air.vx, sizeof ref.vx), 0) << "seed " << seed << " step " << n;
            ASSERT_EQ(std::memcmp(ref.vy, air.vy, sizeof ref.vy), 0) << "seed " << seed << " step " << n;
        }
    }
}

// Air at rest skips its step; air that is only nearly at rest (one stray bit, one fan blowing) must not.
TEST(AirStep, AirAtRestAndNearlyAtRestGiveTheBitsOfTheFormulas) {
    // Being constexpr, these can be used in the lambdas below without a capture, which the
    // function pointers would not allow.
    constexpr int LAST = GRID_CELLS - 1, MIDDLE = 48 * GRID_W + 70;
    struct Case {
        const char* what;
        void (*stir)();
    } cases[] = {
        {"at rest", [] {}},
        {"minus zero in the last cell", [] { air.vx[LAST] = -0.0f; }},
        {"a denormal pressure in the last cell", [] { air.pressure[LAST] = 1e-40f; }},
        {"a breath in the first cell", [] { air.vy[0] = 0.5f; }},
        {"one fan blowing", [] { air.fan_vx[MIDDLE] = 0.75f; }},
        {"a fan blowing upward only", [] { air.fan_vy[MIDDLE] = -0.25f; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        reset_air();
        // Walls of every kind, charged and not, and fan velocities left in cells that are no fans.
        for (int c = 0; c < GRID_CELLS; c += 7) {
            // Steps through the wall kinds in turn; cell 21, for example, gets index 3 modulo the
            // number of kinds, and a charge of 5 because 21 divides by 3.
            wall_map.code[c] = (uint8_t)(c / 7 % WALL_KIND_COUNT);
            charge_map.charge[c] = (uint8_t)(c % 3 == 0 ? 5 : 0);
            if (wall_map.code[c] != WALL_FAN) air.fan_vx[c] = 1.0f;
        }
        // Placed after the loop so that the pattern cannot overwrite the fan that two of the cases
        // set blowing.
        wall_map.code[MIDDLE] = WALL_FAN;
        k.stir();
        ref_kernel();
        std::memcpy(ref.p, air.pressure, sizeof ref.p);
        std::memcpy(ref.vx, air.vx, sizeof ref.vx);
        std::memcpy(ref.vy, air.vy, sizeof ref.vy);
        for (int n = 0; n < 4; n++) {
            // Alternates between the whole-frame call and the two separate calls, since both
            // routes must match one reference preparation and step.
            if (n % 2) {
                air_frame(false);
            } else {
                air_prepare();
                air_step();
            }
            ref_prepare();
            ref_step();
            ASSERT_EQ(std::memcmp(ref.p, air.pressure, sizeof ref.p), 0) << "step " << n;
            ASSERT_EQ(std::memcmp(ref.vx, air.vx, sizeof ref.vx), 0) << "step " << n;
            ASSERT_EQ(std::memcmp(ref.vy, air.vy, sizeof ref.vy), 0) << "step " << n;
        }
    }
}

TEST(AirStep, ClearZeroesFieldsAndFans) {
    // Fills the fields and fans with nonzero values first, so that the zeros found afterwards come
    // from air_clear.
    random_scene(5);
    air_clear();
    EXPECT_TRUE(all_zero(air.pressure));
    EXPECT_TRUE(all_zero(air.vx));
    EXPECT_TRUE(all_zero(air.vy));
    EXPECT_TRUE(all_zero(air.fan_vx));
    EXPECT_TRUE(all_zero(air.fan_vy));
}

}  // namespace
