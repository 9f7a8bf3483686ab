// Tests of the walls: how each kind acts on particles and air, the wall drawing and glow, charge timing,
// the charge flood and its wire crossings, detectors, streamlines and the palette tool table.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "gfx/display.h"
#include "gfx/font.h"
#include "sim/air.h"
#include "sim/particles.h"
#include "sim/paint.h"
#include "sim/sim_frame.h"
#include "sim/update.h"
#include "sim/walls.h"

namespace {

FrameBuffer buf;
FrameBuffer expect_buf;

inline int cell(int cx, int cy) { return cy * GRID_W + cx; }

void reset_all() {
    simulation_reset();
    air_init_kernel();
    std::memset(&fire_grid, 0, sizeof fire_grid);
    std::memset(buf.pixels, 0, sizeof buf.pixels);
    display_mode = DisplayMode::Velocity;
}

// ---- How each kind acts ----

struct KindCase {
    const char* name;
    uint8_t code;
    uint8_t charge;
    bool dust_enters, watr_enters;   // try_move from an open pixel into an empty pixel of the cell
    bool dust_removed, watr_removed; // found inside at the start of its update
    bool marked;                     // pixels carry WALL_PIXEL after mark_draw_and_decay_walls
    bool blocks_air;
};
// Failure messages and the listed test names show the case by its name, not its bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

const KindCase kind_cases[] = {
    {"none", WALL_NONE, 0, true, true, false, false, false, false},
    {"streamline", WALL_STREAMLINE, 0, true, true, false, false, false, false},
    {"solid", WALL_SOLID, 0, false, false, true, true, true, true},
    {"absorb", WALL_ABSORB, 0, true, true, true, true, false, false},
    {"liquid_only", WALL_LIQUID_ONLY, 0, false, true, true, false, false, false},
    {"fan", WALL_FAN, 0, true, true, false, false, false, false},
    {"detector", WALL_DETECTOR, 0, true, true, false, false, false, false},
    {"ewall_closed", WALL_EWALL, 0, false, false, true, true, true, true},
    {"ewall_open", WALL_EWALL, CHARGE_FRESH, true, true, false, false, false, false},
    {"conductor", WALL_CONDUCTOR, 0, false, false, true, true, true, true},
    {"air_only", WALL_AIR_ONLY, 0, false, false, true, true, false, false},
    {"granular_only", WALL_GRANULAR_ONLY, 0, true, false, false, true, false, false},
};

class WallKinds : public testing::TestWithParam<KindCase> {};

// The wall cell under test is (20, 20): pixels 80..83 x 80..83.
void place_kind(const KindCase& k) {
    reset_all();
    wall_map.code[cell(20, 20)] = k.code;
    charge_map.charge[cell(20, 20)] = k.charge;
}

TEST_P(WallKinds, EnteringMarkingAndAir) {
    const KindCase& k = GetParam();
    for (int el : {EL_DUST, EL_WATR}) {
        place_kind(k);
        int i = particle_create(-1, 79, 81, el);   // open pixel left of the cell
        ASSERT_GE(i, 0);
        mark_draw_and_decay_walls(buf, false);
        bool expect = el == EL_DUST ? k.dust_enters : k.watr_enters;
        EXPECT_EQ(try_move(i, 79, 81, 80, 81), expect) << elements.name[el];
    }
    EXPECT_EQ(position_map.e[82 * SIM_W + 83] == WALL_PIXEL, k.marked);
    EXPECT_EQ(position_map.e[80 * SIM_W + 80] == WALL_PIXEL, k.marked);
    EXPECT_EQ(air_blocked(20, 20), k.blocks_air);
}

TEST_P(WallKinds, ParticleFoundInside) {
    const KindCase& k = GetParam();
    for (int el : {EL_DUST, EL_WATR}) {
        place_kind(k);
        int i = particle_create(-1, 81, 81, el);
        ASSERT_GE(i, 0);
        update_pass(buf, false);
        bool removed = particles.p[i].type == EL_NONE;
        EXPECT_EQ(removed, el == EL_DUST ? k.dust_removed : k.watr_removed) << elements.name[el];
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WallKinds, testing::ValuesIn(kind_cases),
                         [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// The table of cases above states by hand what each kind does; every kind must be in it, charged or not
// where the charge matters, so that a wrong row of the wall table shows there.
TEST(WallKinds, EveryKindHasHandWrittenExpectations) {
    for (int code = 0; code < WALL_KIND_COUNT; code++) {
        bool uncharged = false, charged = false;
        for (const KindCase& k : kind_cases) {
            if (k.code != code) continue;
            (k.charge ? charged : uncharged) = true;
        }
        EXPECT_TRUE(uncharged) << wall_kind_name(code);
        const WallKindRow& row = wall_kind_rows[code];
        const bool charge_matters = row.blocks_air == Barrier::WHILE_UNCHARGED ||
                                    row.blocks_particles == Barrier::WHILE_UNCHARGED ||
                                    row.keeps == Admits::WHILE_CHARGED;
        if (charge_matters) {
            EXPECT_TRUE(charged) << wall_kind_name(code);
        }
    }
}

// Each air-blocking and marking column agrees with what every path that reads it does to a cell of that
// kind: the scalar test, the vector edge pass of air_prepare, the scalar and vector air steps, and the marks
// of mark_draw_and_decay_walls.
TEST(WallKinds, AirAndMarksFollowTheTableForEveryKindAndCharge) {
    const int c = cell(20, 20);
    for (int code = 0; code < WALL_KIND_COUNT; code++) {
        for (uint8_t charge : {(uint8_t)0, (uint8_t)CHARGE_FRESH}) {
            const WallKindRow& row = wall_kind_rows[code];
            const bool air_stopped = barrier_up(row.blocks_air, charge);
            const std::string what = std::string(row.name) + (charge ? " charged" : " uncharged");
            reset_all();
            wall_map.code[c] = (uint8_t)code;
            charge_map.charge[c] = charge;
            EXPECT_EQ(air_blocked(20, 20), air_stopped) << what;

            for (int i = 0; i < GRID_CELLS; i++) air.vx[i] = air.vy[i] = 1.0f;
            air_prepare();
            EXPECT_EQ(air.vx[c] == 0.0f && air.vx[c - 1] == 0.0f && air.vy[c] == 0.0f && air.vy[c - GRID_W] == 0.0f,
                      air_stopped) << what;

            // A pressure step across the cell's left face drives a flow through it unless the cell stops air.
            air_clear();
            air.pressure[c - 1] = 10.0f;
            air_step_partial(2);
            EXPECT_EQ(air.vx[c - 1] == 0.0f, air_stopped) << what;

            // The vector steps build their masks from the same column: they give the plain step's bits.
            std::vector<float> plain;
            for (int lanes : {0, 4, 8}) {
                if (lanes == 8 && !__builtin_cpu_supports("avx2")) continue;
                air_clear();
                for (int i = 0; i < GRID_CELLS; i++) air.vx[i] = (float)(i % 7) - 3.0f;
                air.pressure[c - 1] = 10.0f;
                if (lanes == 0) {
                    air_step_scalar();
                    plain.assign(air.vx, air.vx + GRID_CELLS);
                } else {
                    air_vector_lanes = lanes;
                    air_step();
                    air_vector_lanes = -1;
                    EXPECT_EQ(std::memcmp(plain.data(), air.vx, sizeof air.vx), 0) << what << ", lanes " << lanes;
                }
            }

            mark_draw_and_decay_walls(buf, false);
            EXPECT_EQ(position_map.e[81 * SIM_W + 81] == WALL_PIXEL, barrier_up(row.blocks_particles, charge))
                << what;
        }
    }
}

// The update pass skips every wall test when the map has no wall at all; one code anywhere, even one that is
// no wall kind, must keep the tests on. Between passes the tests always read the map.
TEST(WallKinds, OneCodeAnywhereCountsAsWalls) {
    reset_all();
    EXPECT_FALSE(wall_map_has_walls());
    EXPECT_TRUE(pass_has_walls);
    for (int c : {0, 7, 8, GRID_CELLS / 2 + 3, GRID_CELLS - 1}) {
        for (int code : {1, (int)WALL_KIND_COUNT - 1, 200, 255}) {
            wall_map.code[c] = (uint8_t)code;
            EXPECT_TRUE(wall_map_has_walls()) << "code " << code << " in cell " << c;
            wall_map.code[c] = WALL_NONE;
        }
    }
    EXPECT_FALSE(wall_map_has_walls());
    update_particles(buf, 0, 1, false);
    EXPECT_TRUE(pass_has_walls) << "set back after the pass";
}

// A charge outlives the wall it was on: erased walls leave their cells charged, the charge decays as usual
// and at CHARGE_SPARK it still sparks water at rest beside it, in a pass with no wall anywhere.
TEST(WallKinds, ChargeWithoutWallsStillSparksWater) {
    for (bool plain : {false, true}) {
        for (int before : {CHARGE_SPARK + 1, CHARGE_SPARK + 2, 0}) {
            reset_all();
            sim_plain_paths = plain;
            const int i = particle_create(-1, 83, 81, EL_WATR);   // its nearest border is cell (21, 20)
            charge_map.charge[cell(21, 20)] = (uint8_t)before;   // decays by one before the particles move
            EXPECT_EQ(charge_map_has_spark(), before == CHARGE_SPARK);
            update_pass(buf, false);
            EXPECT_EQ(particles.p[i].type, before == CHARGE_SPARK + 1 ? EL_SPRK : EL_WATR)
                << "charge " << before << (plain ? ", plain paths" : "");
            sim_plain_paths = false;
        }
    }
}

TEST(WallKinds, DetectorRemovesMetalAndSparkOnly) {
    for (int el : {EL_METL, EL_SPRK, EL_STNE}) {
        reset_all();
        wall_map.code[cell(20, 20)] = WALL_DETECTOR;
        int i = particle_create(-1, 81, 81, el == EL_SPRK ? EL_METL : el);
        if (el == EL_SPRK) particle_create(-1, 81, 81, EL_SPRK);
        update_pass(buf, false);
        EXPECT_EQ(particles.p[i].type == EL_NONE, el != EL_STNE) << elements.name[el];
    }
}

// ---- Drawing ----

constexpr uint32_t BACK = 0x123456;

struct PatternCase {
    const char* name;
    uint8_t code, charge;
    const char* rows;   // 4 rows of 4: '.' untouched, G 0x808080, L 0xC0C0C0, F 0x8080FF, D 0xFF8080,
                        // A 0x3C3C3C, R 0x575757
    bool marked;
    int glow_r, glow_g, glow_b;   // added to a FireGrid cell holding 10, 10, 10
};
// Failure messages and the listed test names show the case by its name, not its bytes.
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

const PatternCase pattern_cases[] = {
    {"solid", WALL_SOLID, 0, "GGGG" "GGGG" "GGGG" "GGGG", true, 10, 10, 10},
    {"absorb", WALL_ABSORB, 0, "G.G." "...." ".G.G" "....", false, 10, 10, 10},
    {"liquid_only", WALL_LIQUID_ONLY, 0, "L.L." "...." "L.L." "....", false, 10, 10, 10},
    {"liquid_only_charged", WALL_LIQUID_ONLY, 5, "L.L." "...." "L.L." "....", false, 26, 26, 26},
    {"fan", WALL_FAN, 0, "F.F." "...." ".F.F" "....", false, 10, 10, 10},
    {"streamline", WALL_STREAMLINE, 0, "...." "...." "...." "....", false, 10, 10, 10},
    {"detector", WALL_DETECTOR, 0, "D.D." "...." ".D.D" "....", false, 10, 10, 10},
    {"detector_charged", WALL_DETECTOR, 9, "D.D." "...." ".D.D" "....", false, 255, 42, 18},
    {"ewall_closed", WALL_EWALL, 0, "GGGG" "G.G." "GGGG" "G.G.", true, 10, 10, 10},
    {"ewall_open", WALL_EWALL, 1, "...." ".G.G" "...." ".G.G", false, 138, 138, 138},
    {"conductor", WALL_CONDUCTOR, 0, "LGLG" "GGGG" "LGLG" "GGGG", true, 10, 10, 10},
    {"conductor_charged", WALL_CONDUCTOR, 16, "LGLG" "GGGG" "LGLG" "GGGG", true, 26, 26, 26},
    {"air_only", WALL_AIR_ONLY, 0, "A.A." "...." ".A.A" "....", false, 10, 10, 10},
    {"granular_only", WALL_GRANULAR_ONLY, 0, "R.R." "...." ".R.R" "....", false, 10, 10, 10},
};

uint32_t pattern_colour(char c) {
    switch (c) {
    case 'G': return 0x808080;
    case 'L': return 0xC0C0C0;
    case 'F': return 0x8080FF;
    case 'D': return 0xFF8080;
    case 'A': return 0x3C3C3C;
    case 'R': return 0x575757;
    default: return BACK;
    }
}

class WallPatterns : public testing::TestWithParam<PatternCase> {};

TEST_P(WallPatterns, PixelsMarksGlowAndDecay) {
    const PatternCase& k = GetParam();
    reset_all();
    display_mode = DisplayMode::Pressure;   // the glow is added in every mode
    for (uint32_t& px : buf.pixels) px = BACK;
    const int c = cell(7, 5);
    wall_map.code[c] = k.code;
    charge_map.charge[c] = k.charge;
    fire_grid.fire_r[c] = fire_grid.fire_g[c] = fire_grid.fire_b[c] = 10;
    int i = particle_create(-1, 30, 21, EL_DUST);   // inside the cell: its entry is overwritten when marked
    ASSERT_GE(i, 0);
    mark_draw_and_decay_walls(buf, false);
    for (int j = 0; j < 4; j++)
        for (int ii = 0; ii < 4; ii++)
            EXPECT_EQ(buf.pixels[(20 + j) * FB_W + 28 + ii], pattern_colour(k.rows[j * 4 + ii]))
                << "pixel " << ii << "," << j;
    EXPECT_EQ(buf.pixels[20 * FB_W + 27], BACK);
    EXPECT_EQ(buf.pixels[24 * FB_W + 28], BACK);
    EXPECT_EQ(position_map.e[21 * SIM_W + 30] == WALL_PIXEL, k.marked);
    EXPECT_EQ(position_map.e[23 * SIM_W + 31] == WALL_PIXEL, k.marked);
    EXPECT_EQ(fire_grid.fire_r[c], k.glow_r);
    EXPECT_EQ(fire_grid.fire_g[c], k.glow_g);
    EXPECT_EQ(fire_grid.fire_b[c], k.glow_b);
    EXPECT_EQ(charge_map.charge[c], k.charge ? k.charge - 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, WallPatterns, testing::ValuesIn(pattern_cases),
                         [](const testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.name); });

TEST(WallDrawing, GlowSaturatesAndChargesFreezeWhilePaused) {
    reset_all();
    wall_map.code[cell(3, 3)] = WALL_EWALL;
    charge_map.charge[cell(3, 3)] = 10;
    fire_grid.fire_r[cell(3, 3)] = 200;
    for (int f = 0; f < 5; f++) mark_draw_and_decay_walls(buf, true);
    EXPECT_EQ(charge_map.charge[cell(3, 3)], 10);
    EXPECT_EQ(fire_grid.fire_r[cell(3, 3)], 255);
    mark_draw_and_decay_walls(buf, false);
    EXPECT_EQ(charge_map.charge[cell(3, 3)], 9);
}

// ---- Charge flood ----

// A picture of conductive cells ('#' conductor, 'l' liquid-only, 'd' detector, 'e' E-wall, 's' solid,
// '8' a conductor holding charge 8) placed with its top-left at cell (ox, oy); after the flood from (fx, fy)
// (picture coordinates) '*' marks every cell expected at CHARGE_FRESH.
struct FloodCase {
    const char* name;
    std::vector<const char*> picture;
    int fx, fy;
    std::vector<const char*> charged;
    int ox = 10, oy = 10;
};
// Failure messages and the listed test names show the case by its name, not its bytes.
void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

const FloodCase flood_cases[] = {
    {"vertical_wire_jumps_the_crossing",
     {"..#..", "..#..", "#####", "..#..", "..#.."}, 2, 0,
     {"..*..", "..*..", ".....", "..*..", "..*.."}},
    {"vertical_wire_jumps_upwards_too",
     {"..#..", "..#..", "#####", "..#..", "..#.."}, 2, 4,
     {"..*..", "..*..", ".....", "..*..", "..*.."}},
    {"horizontal_wire_does_not_charge_the_crossing_one",
     {"..#..", "..#..", "#####", "..#..", "..#.."}, 0, 2,
     {".....", ".....", "*****", ".....", "....."}},
    {"blob_with_a_tail_is_charged_whole",
     {"###...", "###...", "..####", ".....#"}, 0, 0,
     {"***...", "***...", "..****", ".....*"}},
    {"every_conductive_kind_conducts_and_solid_breaks",
     {"#lde#s#"}, 0, 0,
     {"*****.."}},
    {"refractory_cell_stops_the_run",
     {"##8##"}, 0, 0,
     {"**..."}},
    {"nonconductive_start_does_nothing",
     {"s###"}, 0, 0,
     {"...."}},
    {"wire_along_the_grid_corner",
     {"####", "#...", "#..."}, 3, 0,
     {"****", "*...", "*..."}, 0, 0},
};

uint8_t picture_code(char c) {
    switch (c) {
    case '#': case '8': return WALL_CONDUCTOR;
    case 'l': return WALL_LIQUID_ONLY;
    case 'd': return WALL_DETECTOR;
    case 'e': return WALL_EWALL;
    case 's': return WALL_SOLID;
    default: return WALL_NONE;
    }
}

class ChargeFloods : public testing::TestWithParam<FloodCase> {};

TEST_P(ChargeFloods, ChargesTheCircuit) {
    const FloodCase& k = GetParam();
    reset_all();
    for (size_t y = 0; y < k.picture.size(); y++)
        for (size_t x = 0; k.picture[y][x]; x++) {
            int c = cell(k.ox + (int)x, k.oy + (int)y);
            wall_map.code[c] = picture_code(k.picture[y][x]);
            if (k.picture[y][x] == '8') charge_map.charge[c] = 8;
        }
    charge_flood(k.ox + k.fx, k.oy + k.fy);
    int charged = 0;
    for (size_t y = 0; y < k.charged.size(); y++)
        for (size_t x = 0; k.charged[y][x]; x++)
            EXPECT_EQ(charge_map.charge[cell(k.ox + (int)x, k.oy + (int)y)] == CHARGE_FRESH, k.charged[y][x] == '*')
                << "cell " << x << "," << y;
    for (int c = 0; c < GRID_CELLS; c++) charged += charge_map.charge[c] == CHARGE_FRESH;
    int expected = 0;
    for (const char* row : k.charged)
        for (const char* p = row; *p; p++) expected += *p == '*';
    EXPECT_EQ(charged, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ChargeFloods, testing::ValuesIn(flood_cases),
                         [](const testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

// The flood as a plain recursion, straight from its rules, to check the order the stack-based one keeps.
bool ref_conductive(int x, int y) {
    return x >= 0 && x < GRID_W && y >= 0 && y < GRID_H && wall_conductive(wall_map.code[cell(x, y)]);
}
bool ref_available(int x, int y) { return ref_conductive(x, y) && charge_map.charge[cell(x, y)] < 8; }

void ref_flood(int x, int y) {
    if (!ref_available(x, y)) return;
    int x1 = x, x2 = x;
    while (x1 > 0 && ref_available(x1 - 1, y)) x1--;
    while (x2 < 135 && ref_available(x2 + 1, y)) x2++;
    for (int xx = x1; xx <= x2; xx++) charge_map.charge[cell(xx, y)] = 16;
    auto C = ref_conductive;
    if (x1 == x2 && y >= 2 && C(x1 - 1, y - 1) && C(x1, y - 1) && C(x1 + 1, y - 1) && C(x1, y - 2) &&
        !C(x1 - 1, y - 2) && !C(x1 + 1, y - 2)) {
        ref_flood(x1, y - 2);
    } else if (y >= 1) {
        for (int xx = x1; xx <= x2; xx++)
            if (ref_available(xx, y - 1) &&
                !(x1 < xx && xx < x2 && y <= 94 && !C(xx - 1, y - 1) && !C(xx + 1, y - 1) && C(xx, y + 1) &&
                  !C(xx - 1, y + 1) && !C(xx + 1, y + 1)))
                ref_flood(xx, y - 1);
    }
    if (x1 == x2 && y <= 93 && C(x1 - 1, y + 1) && C(x1, y + 1) && C(x1 + 1, y + 1) && C(x1, y + 2) &&
        !C(x1 - 1, y + 2) && !C(x1 + 1, y + 2)) {
        ref_flood(x1, y + 2);
        return;
    }
    if (y <= 94)
        for (int xx = x1; xx <= x2; xx++)
            if (ref_available(xx, y + 1) &&
                !(x1 < xx && xx < x2 && y >= 1 && !C(xx - 1, y + 1) && !C(xx + 1, y + 1) && C(xx, y - 1) &&
                  !C(xx - 1, y - 1) && !C(xx + 1, y - 1)))
                ref_flood(xx, y + 1);
}

uint32_t lcg_state;
uint32_t lcg() {
    lcg_state = lcg_state * 1664525u + 1013904223u;
    return lcg_state >> 8;
}

TEST(ChargeFlood, MatchesThePlainRecursionOnRandomCircuits) {
    static uint8_t charges_before[GRID_CELLS], charges_ref[GRID_CELLS];
    for (uint32_t seed = 1; seed <= 40; seed++) {
        reset_all();
        lcg_state = seed;
        int density = 30 + (int)(seed % 5) * 10;   // 30..70 %
        for (int c = 0; c < GRID_CELLS; c++) {
            if ((int)(lcg() % 100) < density) {
                static const uint8_t kinds[] = {WALL_CONDUCTOR, WALL_CONDUCTOR, WALL_EWALL, WALL_DETECTOR, WALL_LIQUID_ONLY};
                wall_map.code[c] = kinds[lcg() % 5];
                if (lcg() % 8 == 0) charge_map.charge[c] = (uint8_t)(lcg() % 17);
            }
        }
        std::memcpy(charges_before, charge_map.charge, sizeof charges_before);
        int x = (int)(lcg() % GRID_W), y = (int)(lcg() % GRID_H);
        ref_flood(x, y);
        std::memcpy(charges_ref, charge_map.charge, sizeof charges_ref);
        std::memcpy(charge_map.charge, charges_before, sizeof charges_before);
        charge_flood(x, y);
        ASSERT_EQ(std::memcmp(charge_map.charge, charges_ref, sizeof charges_ref), 0) << "seed " << seed;
    }
}

TEST(ChargeFlood, WholeGridAndASerpentineAreChargedWithoutDeepRecursion) {
    reset_all();
    std::memset(wall_map.code, WALL_CONDUCTOR, sizeof wall_map.code);
    charge_flood(70, 50);
    for (int c = 0; c < GRID_CELLS; c++) ASSERT_EQ(charge_map.charge[c], CHARGE_FRESH);

    // One-cell-wide vertical corridors joined alternately at the top and the bottom.
    reset_all();
    int cells = 0;
    for (int cx = 0; cx < GRID_W; cx += 2)
        for (int cy = 0; cy < GRID_H; cy++) wall_map.code[cell(cx, cy)] = WALL_CONDUCTOR;
    for (int cx = 1; cx < GRID_W; cx += 2) wall_map.code[cell(cx, (cx / 2) % 2 ? 0 : GRID_H - 1)] = WALL_CONDUCTOR;
    for (int c = 0; c < GRID_CELLS; c++) cells += wall_map.code[c] != 0;
    charge_flood(0, 0);
    int charged = 0;
    for (int c = 0; c < GRID_CELLS; c++) charged += charge_map.charge[c] == CHARGE_FRESH;
    EXPECT_EQ(charged, cells);
}

TEST(ChargeTiming, ReadsSparkLevelFourFramesOnAndFloodsAgainAfterNine) {
    reset_all();
    wall_map.code[cell(30, 30)] = WALL_CONDUCTOR;
    charge_flood(30, 30);   // during the particle update of frame 0
    for (int frame = 1; frame <= 9; frame++) {
        mark_draw_and_decay_walls(buf, false);   // start of the next pass: what the particle update of this frame reads
        if (frame == 4) {
            EXPECT_EQ(charge_map.charge[cell(30, 30)], CHARGE_SPARK);
        }
        charge_flood(30, 30);
        EXPECT_EQ(charge_map.charge[cell(30, 30)] == CHARGE_FRESH, frame == 9) << "frame " << frame;
    }
}

TEST(ChargeTiming, MetalBesideAChargedConductorSparksOnTheFourthFrame) {
    reset_all();
    for (int cx = 20; cx < 30; cx++) wall_map.code[cell(cx, 30)] = WALL_CONDUCTOR;
    // METL on the top border pixel row of the cells below the wire looks up across the border.
    std::vector<int> metal;
    for (int x = 84; x < 92; x++) metal.push_back(particle_create(-1, x, 124, EL_METL));
    for (int x = 84; x < 92; x++) particle_create(-1, x, 125, EL_METL);   // a second row, facing its own cells
    update_pass(buf, false);
    charge_flood(20, 30);
    for (int frame = 1; frame <= 4; frame++) {
        update_pass(buf, false);
        for (int i : metal) {
            ASSERT_EQ(particles.p[i].type, frame == 4 ? EL_SPRK : EL_METL) << "frame " << frame;
        }
    }
}

TEST(ChargeTiming, AnEWallOpensForSixteenFramesThenRemovesWhatIsInside) {
    reset_all();
    wall_map.code[cell(20, 20)] = WALL_EWALL;
    charge_flood(20, 20);                            // during the particle update of frame 0
    int i = particle_create(-1, 81, 81, EL_WOOD);   // WOOD stays where it is put
    ASSERT_GE(i, 0);
    // Frames 1..16 draw it open and let air through (their air steps read charges 16..1); the decay at the
    // start of frame 16 leaves 0 for that frame's particle update, which removes what is inside.
    for (int frame = 1; frame <= 17; frame++) {
        EXPECT_EQ(air_blocked(20, 20), frame == 17) << "frame " << frame;
        update_pass(buf, false);
        ASSERT_EQ(particles.p[i].type == EL_WOOD, frame <= 15) << "frame " << frame;
        ASSERT_EQ(position_map.e[80 * SIM_W + 80] == WALL_PIXEL, frame == 17) << "frame " << frame;
    }
}

TEST(Detector, WithDustInsideFiresOnceEveryNineFrames) {
    reset_all();
    wall_map.code[cell(40, 40)] = WALL_DETECTOR;
    for (int cx = 39; cx <= 41; cx++) wall_map.code[cell(cx, 41)] = WALL_SOLID;   // a floor under it
    particle_create(-1, 161, 163, EL_DUST);
    std::vector<int> fired;
    for (int frame = 0; frame < 40; frame++) {
        update_pass(buf, false);
        if (charge_map.charge[cell(40, 40)] == CHARGE_FRESH) fired.push_back(frame);
    }
    ASSERT_GE(fired.size(), 4u);
    for (size_t k = 1; k < fired.size(); k++) EXPECT_EQ(fired[k] - fired[k - 1], 9);
}

// ---- Streamlines ----

uint32_t brightened(uint32_t px) {
    auto ch = [](uint32_t c) {
        uint32_t v = (c * 255 + 16320) >> 8;
        return v > 255 ? 255u : v;
    };
    return ch(px >> 16 & 0xFF) << 16 | ch(px >> 8 & 0xFF) << 8 | ch(px & 0xFF);
}

// The expected picture of a trace: each listed pixel brightened once per visit, in order.
void expect_visits(FrameBuffer& b, int x0, int y0, int dx, int dy, int count) {
    for (int k = 0; k < count; k++) {
        uint32_t& px = b.pixels[(y0 + k * dy) * FB_W + x0 + k * dx];
        px = brightened(px);
    }
}

TEST(Streamlines, InStillAirOnlyTheStartPixelBrightens) {
    reset_all();
    for (uint32_t& px : buf.pixels) px = 0x102030;
    wall_map.code[cell(10, 12)] = WALL_STREAMLINE;
    std::memcpy(expect_buf.pixels, buf.pixels, sizeof buf.pixels);
    uint32_t& start = expect_buf.pixels[50 * FB_W + 42];
    for (int k = 0; k < 1024; k++) start = brightened(start);
    EXPECT_EQ(start, 0xFFFFFFu);
    draw_glyph(expect_buf, 40, 46, 0x8D, 255, 255, 255, 128);
    draw_streamlines(buf);
    EXPECT_EQ(std::memcmp(buf.pixels, expect_buf.pixels, sizeof buf.pixels), 0);
}

TEST(Streamlines, FollowTheFlowAndStopAtAnotherStart) {
    reset_all();
    for (int c = 0; c < GRID_CELLS; c++) air.vx[c] = air.vy[c] = 8.0f;   // one pixel per turn, diagonally
    wall_map.code[cell(10, 10)] = WALL_STREAMLINE;
    wall_map.code[cell(20, 20)] = WALL_STREAMLINE;
    std::memset(expect_buf.pixels, 0, sizeof expect_buf.pixels);
    expect_visits(expect_buf, 42, 42, 1, 1, 80 - 42 + 1);   // stops on the first pixel of cell (20, 20)
    draw_glyph(expect_buf, 40, 38, 0x8D, 255, 255, 255, 128);
    expect_visits(expect_buf, 82, 82, 1, 1, SIM_H - 82);    // runs to the bottom edge
    draw_glyph(expect_buf, 80, 78, 0x8D, 255, 255, 255, 128);
    draw_streamlines(buf);
    EXPECT_EQ(std::memcmp(buf.pixels, expect_buf.pixels, sizeof buf.pixels), 0);
}

TEST(Streamlines, AStartInTheSameRowDoesNotStopTheTrace) {
    reset_all();
    for (int c = 0; c < GRID_CELLS; c++) air.vx[c] = 8.0f;
    wall_map.code[cell(10, 10)] = WALL_STREAMLINE;
    wall_map.code[cell(20, 10)] = WALL_STREAMLINE;
    std::memset(expect_buf.pixels, 0, sizeof expect_buf.pixels);
    expect_visits(expect_buf, 42, 42, 1, 0, SIM_W - 42);
    expect_visits(expect_buf, 82, 42, 1, 0, SIM_W - 82);
    draw_glyph(expect_buf, 40, 38, 0x8D, 255, 255, 255, 128);
    draw_glyph(expect_buf, 80, 38, 0x8D, 255, 255, 255, 128);
    draw_streamlines(buf);
    EXPECT_EQ(std::memcmp(buf.pixels, expect_buf.pixels, sizeof buf.pixels), 0);
}

// ---- Names ----

TEST(WallKinds, HaveTheirNames) {
    EXPECT_STREQ(wall_kind_name(WALL_GRANULAR_ONLY), "WALL_GRANULAR_ONLY");
    EXPECT_STREQ(wall_kind_name(WALL_FAN_MARK), "WALL_FAN_MARK");
    EXPECT_EQ(wall_kind_name(WALL_KIND_COUNT), nullptr);
    for (int code = 0; code < WALL_KIND_COUNT; code++) EXPECT_EQ(wall_kind_rows[code].code, code);
}

// ---- The preview of a save file ----

// The colours of a cell in a save's preview: for the kinds up to the solid-only wall as save_preview wrote them
// out by hand (the uncharged looks, where the air-only and solid-only walls are not drawn), for a later kind
// the look of its uncharged pattern case above, and nothing for a code that is no wall kind.
TEST(WallKinds, PreviewColoursOfEveryCode) {
    auto later_kind = [](int code, int px, int py) {
        for (const PatternCase& k : pattern_cases)
            if (k.code == code && k.charge == 0) {
                const uint32_t c = pattern_colour(k.rows[py * 4 + px]);
                return c == BACK ? 0u : c;
            }
        ADD_FAILURE() << "no pattern case for wall code " << code;
        return 0u;
    };
    for (int code = 0; code < 256; code++)
        for (int py = 0; py < 4; py++)
            for (int px = 0; px < 4; px++) {
                const bool sparse = (py == 0 && (px == 0 || px == 2)) || (py == 2 && (px == 1 || px == 3));
                uint32_t c = 0;
                if (code > WALL_GRANULAR_ONLY && code < WALL_KIND_COUNT) c = later_kind(code, px, py);
                switch (code) {
                case WALL_SOLID: c = 0x808080; break;
                case WALL_ABSORB: c = sparse ? 0x808080 : 0; break;
                case WALL_LIQUID_ONLY: c = (px % 2 == 0 && py % 2 == 0) ? 0xC0C0C0 : 0; break;
                case WALL_FAN: c = sparse ? 0x8080FF : 0; break;
                case WALL_DETECTOR: c = sparse ? 0xFF8080 : 0; break;
                case WALL_EWALL: c = (py % 2 == 0 || px % 2 == 0) ? 0x808080 : 0; break;
                case WALL_CONDUCTOR: c = (px % 2 == 0 && py % 2 == 0) ? 0xC0C0C0 : 0x808080; break;
                default: break;
                }
                ASSERT_EQ(wall_preview_colour((uint8_t)code, px, py), c) << code << " at " << px << "," << py;
            }
}

// ---- Determinism of whole frames with every wall kind ----

uint64_t fnv(const void* data, size_t n, uint64_t h) {
    const unsigned char* p = (const unsigned char*)data;
    for (size_t k = 0; k < n; k++) h = (h ^ p[k]) * 1099511628211ull;
    return h;
}

// Walls of every kind, fans aimed to blow, an E-wall wired to a detector, and particles falling through.
uint64_t run_wall_scene() {
    reset_all();
    display_mode = DisplayMode::Fire;
    const int spacing = (SIM_W - 40) / (WALL_KIND_COUNT - 1);
    for (int w = 1, x = 20; w < WALL_KIND_COUNT; w++, x += spacing)
        paint_line(x, 200, x + spacing - 10, 200, 0, wall_material(w));
    paint_box(40, 300, 60, 310, wall_material(WALL_FAN));
    aim_fan(45, 305, 0.5f, -0.8f);
    paint_line(100, 250, 200, 250, 0, wall_material(WALL_CONDUCTOR));   // wire from a detector to an E-wall
    paint_disc(100, 250, 0, wall_material(WALL_DETECTOR));
    paint_line(204, 250, 240, 250, 0, wall_material(WALL_EWALL));
    for (int k = 0; k < 40; k++) paint_disc(30 + k * 12, 60, 4, element_material(1 + k % (ELEMENT_COUNT - 1)));
    paint_line(96, 240, 104, 240, 1, element_material(EL_DUST));
    uint64_t h = 1469598103934665603ull;
    for (int f = 0; f < 120; f++) {
        if (f % 30 == 0) paint_disc(300, 20, 3, element_material(EL_WATR));
        simulate_frame(buf, false);
        h = fnv(buf.pixels, sizeof(uint32_t) * SIM_W * SIM_H, h);
    }
    h = fnv(&particles, sizeof particles, h);
    h = fnv(&air, sizeof air, h);
    h = fnv(&charge_map, sizeof charge_map, h);
    return h;
}

// Two runs, each in a fresh child process that starts with the same untouched random sequence.
TEST(WallScene, RunsRepeatBitForBit) {
    uint64_t results[2];
    for (uint64_t& r : results) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            uint64_t h = run_wall_scene();
            ssize_t n = write(fds[1], &h, sizeof h);
            _exit(n == (ssize_t)sizeof h ? 0 : 1);
        }
        close(fds[1]);
        ASSERT_EQ(read(fds[0], &r, sizeof r), (ssize_t)sizeof r);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
