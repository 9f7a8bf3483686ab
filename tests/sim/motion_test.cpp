// Movement: small scenes run for a few frames through the update pass, one scene per case.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <string>
#include "sim/random.h"
#include "sim_scene.h"

using namespace sim_test;

namespace {

struct MotionCase {
    const char* name;
    std::function<void()> run;  // builds the scene, runs it and checks it
};
// Failure messages and the listed test names show the case by its name, not its bytes.
void PrintTo(const MotionCase& c, std::ostream* os) { *os << c.name; }

void metl_row(int x0, int x1, int y) {
    for (int x = x0; x <= x1; x++) put(x, y, EL_METL);
}

// A WATR particle falling (vy about 1) onto the water row it sits in, which has gaps at px - gap and px + gap.
// 'inside' puts water above and below it too and marks its previous move as blocked.
void spread_case(int gap, bool inside, bool was_blocked, int expect_shift) {
    reset();
    const int px = 200, py = 200;
    metl_row(100, 300, inside ? 203 : 201);
    const int layers_top = inside ? 199 : 200, layers_bottom = inside ? 202 : 200;
    int mover = -1;
    for (int y = layers_top; y <= layers_bottom; y++) {
        for (int x = 110; x <= 290; x++) {
            if (y == py && (x == px - gap || x == px + gap)) continue;
            const int k = put(x, y, EL_WATR);
            if (x == px && y == py) mover = k;
        }
    }
    ASSERT_GE(mover, 0);
    rec(mover).vy = 1.0f;
    rec(mover).flags = was_blocked ? 1u : 0u;
    frames(1);
    EXPECT_EQ(px_of(mover), px + expect_shift * (px_of(mover) < px ? -1 : 1));
    EXPECT_EQ(py_of(mover), py);
}

const MotionCase cases[] = {
    {"DustInStillAirGainsGravityAfterDampingAndFalls",
     [] {
         reset();
         const int k = put(100, 100, EL_DUST);
         frames(1);
         EXPECT_EQ(rec(k).vy, 0.1f);
         EXPECT_EQ(rec(k).vx, 0.0f);
         EXPECT_EQ(rec(k).y, 100.0f + 0.1f);
         frames(10);
         EXPECT_GT(py_of(k), 101);
         EXPECT_EQ(px_of(k), 100);
     }},
    {"FastGrainStopsAtTheFirstOccupiedPixelOfItsPath",
     [] {
         reset();
         put(100, 106, EL_METL);
         const int k = put(100, 100, EL_DUST);
         rec(k).vy = 10.0f;  // 8.1 px this frame: probes rows 102, 104, 106
         frames(1);
         EXPECT_EQ(py_of(k), 106);            // blocked at 106 and slid beside the metal
         EXPECT_EQ(std::abs(px_of(k) - 100), 1);
         EXPECT_EQ(rec(k).vy, 0.0f);
     }},
    {"FastGrainWithAFreePathGoesTheWholeWay",
     [] {
         reset();
         const int k = put(100, 100, EL_DUST);
         rec(k).vy = 10.0f;
         frames(1);
         // The grain first pushes its cell's air (0.02 x 10), then picks 0.7 of that up with gravity.
         const float air_vy = 0.0f * 0.96f + 0.02f * 10.0f;
         EXPECT_EQ(rec(k).y, 100.0f + (10.0f * 0.8f + (0.1f + 0.7f * air_vy)));
     }},
    {"SlowGrainJumpsToItsTargetWithoutProbing",
     [] {
         reset();
         put(100, 101, EL_METL);
         const int k = put(100, 100, EL_DUST);
         rec(k).vy = 2.25f;  // 1.9 px this frame: the target is row 102, past the metal
         frames(1);
         EXPECT_EQ(px_of(k), 100);
         EXPECT_EQ(py_of(k), 102);
     }},
    {"WaterOverWaterOverEmptyFallsAndNeverSwaps",
     [] {
         reset();
         const int upper = put(100, 100, EL_WATR);
         const int lower = put(100, 101, EL_WATR);
         for (int f = 0; f < 30; f++) {
             frames(1);
             ASSERT_GE(rec(lower).y, rec(upper).y) << "frame " << f;
         }
         EXPECT_GT(py_of(lower), 105);
         EXPECT_EQ(px_of(lower), 100);
     }},
    {"OilUnderWaterRises",
     [] {
         reset();
         metl_row(99, 101, 102);
         for (int y = 99; y <= 101; y++) {
             put(99, y, EL_METL);
             put(101, y, EL_METL);
         }
         const int water = put(100, 100, EL_WATR);
         const int oil = put(100, 101, EL_OIL);
         frames(20);
         EXPECT_EQ(py_of(oil), 100);
         EXPECT_EQ(py_of(water), 101);
         EXPECT_EQ(px_of(oil), 100);
         EXPECT_EQ(px_of(water), 100);
     }},
    // Spreading: 50 px from a surface, 10 px inside its own kind after a blocked frame.
    {"LiquidAtASurfaceSpreads30", [] { spread_case(30, false, true, 30); }},
    {"LiquidAtASurfaceDoesNotReach60", [] { spread_case(60, false, true, 0); }},
    {"LiquidInsideItsKindAfterABlockedFrameSpreads8", [] { spread_case(8, true, true, 8); }},
    {"LiquidInsideItsKindAfterABlockedFrameDoesNotReach12", [] { spread_case(12, true, true, 0); }},
    {"LiquidInsideItsKindNotBlockedBeforeReaches12", [] { spread_case(12, true, false, 12); }},
    // The walk over its own kind comes to a column whose pixel in the liquid's row is metal and whose pixel
    // below is empty: the liquid goes down there, past the metal.
    {"LiquidSpreadingPastMetalInItsRowDropsIntoTheGapBelow",
     [] {
         reset();
         const int px = 200, py = 200;
         metl_row(100, 300, py + 2);
         int mover = -1;
         for (int y = py; y <= py + 1; y++)
             for (int x = 110; x <= 290; x++) {
                 if (x == px - 20 || x == px + 20) {
                     if (y == py) put(x, y, EL_METL);
                     continue;
                 }
                 const int k = put(x, y, EL_WATR);
                 if (x == px && y == py) mover = k;
             }
         rec(mover).vy = 1.0f;
         frames(1);
         EXPECT_EQ(std::abs(px_of(mover) - px), 20);
         EXPECT_EQ(py_of(mover), py + 1);
     }},
    {"MarginRemovesAtTheEdgeAndKeepsInside",
     [] {
         reset();
         struct Spot {
             int x, y;
             bool kept;
         } spots[] = {{539, 100, true}, {540, 100, false}, {4, 100, true},  {3, 100, false},
                      {100, 379, true}, {100, 380, false}, {100, 4, true}, {100, 3, false}};
         int idx[8];
         for (int s = 0; s < 8; s++) idx[s] = put(spots[s].x, spots[s].y, EL_METL);
         frames(1);
         for (int s = 0; s < 8; s++) {
             EXPECT_EQ(rec(idx[s]).type == EL_METL, spots[s].kept) << spots[s].x << "," << spots[s].y;
         }
     }},
    {"GasHittingAWallReboundsOnTheMirroredAxis",
     [] {
         reset();
         for (int y = 90; y <= 110; y++) metl_row(101, 102, y);
         const int k = put(100, 100, EL_GAS);
         rec(k).vx = 5.0f;
         // The draws of the frame, read from a copy of the generator: the rebuild's, then the two jitters.
         RandState ahead = sim_rand_state;
         sim_rand_next(ahead);
         const int r1 = sim_rand_next(ahead), r2 = sim_rand_next(ahead);
         const float air_vx = 0.0f * 0.99f + 0.01f * 5.0f;
         float vx = 5.0f * 0.3f + 1.0f * air_vx, vy = 0.0f * 0.3f + (0.0f + 1.0f * 0.0f);
         vx = vx + 0.75f * ((float)r1 * 0x1p-30f - 1.0f);
         vy = vy + 0.75f * ((float)r2 * 0x1p-30f - 1.0f);
         const float m = std::fabs(vx) > std::fabs(vy) ? std::fabs(vx) : std::fabs(vy);
         ASSERT_GT(vx, 0.5f);  // heads into the metal either way
         const float tx = m < 2.0f ? 100.0f + vx : 100.0f + 2.0f * vx / m;
         const float ty = m < 2.0f ? 100.0f + vy : 100.0f + 2.0f * vy / m;
         frames(1);
         EXPECT_EQ(rec(k).x, (float)(200 - pixel_of(tx)));  // 2 px - kx
         EXPECT_EQ(rec(k).y, ty);
         EXPECT_EQ(rec(k).vx, vx * -0.1f);
         EXPECT_EQ(rec(k).vy, vy);
         EXPECT_EQ(rec(k).flags & 1u, 1u);
     }},
    {"NeutronHittingMetalIsAbsorbedOnATenthOfTheDrawsElseRebounds",
     [] {
         int absorbed = 0, rebounded = 0;
         for (int trial = 0; trial < 150; trial++) {
             reset();
             for (int y = 90; y <= 110; y++) metl_row(101, 102, y);
             const int k = put(100, 100, EL_NEUT);
             rec(k).vx = 1.5f;
             rec(k).vy = 0.0f;
             RandState ahead = sim_rand_state;
             for (int d = 0; d < 3; d++) sim_rand_next(ahead);  // rebuild and the two jitters
             const bool absorb = sim_rand_next(ahead) % 1000 < 100;
             frames(1);
             EXPECT_EQ(rec(k).type == EL_NONE, absorb) << "trial " << trial;
             if (absorb) {
                 absorbed++;
             } else {
                 rebounded++;
                 EXPECT_LT(rec(k).vx, 0.0f);
                 EXPECT_LT(px_of(k), 100);
             }
         }
         EXPECT_GT(absorbed, 0);
         EXPECT_GT(rebounded, absorbed);
     }},
    {"PausedNothingMovesTimersStopFireDrawnWithItsLife",
     [] {
         reset();
         const int dust = put(100, 100, EL_DUST);
         rec(dust).vy = 1.5f;
         const int fire = put(200, 200, EL_FIRE);
         rec(fire).life = 150;
         const int outside = put(541, 100, EL_DUST);
         pressure_at(100, 100) = 3.0f;
         const Particle d0 = rec(dust), f0 = rec(fire);
         paused = true;
         display_mode = DisplayMode::Velocity;
         frames(3);
         EXPECT_EQ(std::memcmp(&d0, &rec(dust), sizeof d0), 0);
         EXPECT_EQ(std::memcmp(&f0, &rec(fire), sizeof f0), 0);
         EXPECT_EQ(rec(outside).type, EL_NONE);
         EXPECT_EQ(pressure_at(100, 100), 3.0f);
         EXPECT_EQ(frame().pixels[200 * FB_W + 200], 0xFFD4C0u);  // (255, 212, 192) for life 150
         EXPECT_EQ(frame().pixels[100 * FB_W + 100], elements.colour[EL_DUST]);
         display_mode = DisplayMode::Fire;
         clear_fire_and_trails();
         frames(1);
         const int cell = 50 * GRID_W + 50;
         EXPECT_EQ(fire_grid.fire_r[cell], 150 / 4);
         EXPECT_EQ(fire_grid.fire_g[cell], 150 / 16);
         EXPECT_EQ(fire_grid.fire_b[cell], 150 / 32);
         EXPECT_EQ(rec(fire).life, 150);
     }},
};

class Motion : public testing::TestWithParam<MotionCase> {};

TEST_P(Motion, Scene) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(Scenes, Motion, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<MotionCase>& info) { return std::string(info.param.name); });

// The wall rules of the move test, each on a fresh map with the mover at (103, 100) and the target at (104, 100),
// which lie in neighbouring cells.
struct WallMoveCase {
    const char* what;
    int mover;
    uint8_t target_wall;
    int target_charge;
    int occupant;         // element at the target, 0 for none
    uint8_t source_wall;
    bool allowed;
};

TEST(TryMove, WallRules) {
    const WallMoveCase cases[] = {
        {"dust into liquid-only", EL_DUST, WALL_LIQUID_ONLY, 0, 0, WALL_NONE, false},
        {"water into liquid-only", EL_WATR, WALL_LIQUID_ONLY, 0, 0, WALL_NONE, true},
        {"neutron into closed e-wall", EL_NEUT, WALL_EWALL, 0, 0, WALL_NONE, false},
        {"neutron into open e-wall", EL_NEUT, WALL_EWALL, 5, 0, WALL_NONE, true},
        {"dust into e-wall cell without wall pixels", EL_DUST, WALL_EWALL, 0, 0, WALL_NONE, true},
        {"lava pushing dust into liquid-only", EL_LAVA, WALL_NONE, 0, EL_DUST, WALL_LIQUID_ONLY, false},
        {"lava pushing water into liquid-only", EL_LAVA, WALL_NONE, 0, EL_WATR, WALL_LIQUID_ONLY, true},
        {"water into air-only", EL_WATR, WALL_AIR_ONLY, 0, 0, WALL_NONE, false},
        {"neutron into air-only", EL_NEUT, WALL_AIR_ONLY, 0, 0, WALL_NONE, false},
        {"water into granular-only", EL_WATR, WALL_GRANULAR_ONLY, 0, 0, WALL_NONE, false},
        {"dust into granular-only", EL_DUST, WALL_GRANULAR_ONLY, 0, 0, WALL_NONE, true},
        {"gas into fan", EL_GAS, WALL_FAN, 0, 0, WALL_NONE, true},
    };
    for (const WallMoveCase& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        const int i = put(103, 100, c.mover);
        const int o = c.occupant ? put(104, 100, c.occupant) : -1;
        wall_at(104, 100) = c.target_wall;
        charge_at(104, 100) = (uint8_t)c.target_charge;
        if (c.source_wall != WALL_NONE) wall_at(103, 100) = c.source_wall;
        const uint32_t before_src = map_at(103, 100), before_dst = map_at(104, 100);
        EXPECT_EQ(try_move(i, 103, 100, 104, 100), c.allowed);
        if (c.allowed) {
            EXPECT_EQ(map_at(104, 100), ((uint32_t)i << 8) | (uint32_t)c.mover);
            EXPECT_EQ(map_at(103, 100), o >= 0 ? before_dst : 0u);
            if (o >= 0) {
                EXPECT_EQ(rec(o).x, 103.0f);
            }
        } else {
            EXPECT_EQ(map_at(103, 100), before_src);
            EXPECT_EQ(map_at(104, 100), before_dst);
        }
    }
}

TEST(TryMove, DisplacementTableAndStaleMapEntries) {
    auto may = [](int m, int o) { return sim_test::may_displace(m, o); };
    for (int m = 1; m < ELEMENT_COUNT; m++) {
        for (int o = 1; o < ELEMENT_COUNT; o++) {
            reset();
            const int i = put(100, 100, EL_METL);
            const int k = put(100, 101, EL_METL);
            rec(i).type = m;  // the map still says METL for both: the move test reads the records
            rec(k).type = o;
            EXPECT_EQ(try_move(i, 100, 100, 100, 101), may(m, o)) << elements.name[m] << " into " << elements.name[o];
            if (may(m, o)) {
                EXPECT_EQ(map_at(100, 100), ((uint32_t)k << 8) | (uint32_t)o);
                EXPECT_EQ(rec(k).y, 100.0f);
            }
        }
        reset();
        const int i = put(100, 100, EL_METL);
        rec(i).type = m;
        map_at(100, 101) = WALL_PIXEL;
        EXPECT_EQ(try_move(i, 100, 100, 100, 101), m == EL_NEUT) << elements.name[m] << " into a wall pixel";
        if (m == EL_NEUT) {
            EXPECT_EQ(map_at(100, 100), WALL_PIXEL);
        }
    }
}

// A map entry left behind by record 0 after it was freed reads as empty (element 0 at index 0), so it is
// entered even from a liquid-only cell, whose rule only keeps particles from being pushed into it.
TEST(TryMove, EntryOfFreedRecordZeroIsEmptyEvenFromALiquidOnlyCell) {
    reset();
    const int zero = put(104, 100, EL_DUST);
    ASSERT_EQ(zero, 0);
    const int i = put(103, 100, EL_DUST);
    wall_at(103, 100) = WALL_LIQUID_ONLY;
    rec(zero).type = EL_NONE;
    EXPECT_TRUE(try_move(i, 103, 100, 104, 100));
    EXPECT_EQ(map_at(104, 100), ((uint32_t)i << 8) | EL_DUST);
    EXPECT_EQ(map_at(103, 100), 0u);
}

TEST(TryMove, SameOrOutsidePixel) {
    reset();
    const int i = put(0, 0, EL_DUST);
    EXPECT_TRUE(try_move(i, 0, 0, 0, 0));
    EXPECT_FALSE(try_move(i, 0, 0, -1, 0));
    EXPECT_FALSE(try_move(i, 0, 0, 0, -1));
    EXPECT_EQ(map_at(0, 0), ((uint32_t)i << 8) | EL_DUST);
}

// What a particle found inside each wall kind at the start of its update does.
TEST(WallsAtStart, RemoveWhatDoesNotBelong) {
    struct Case {
        uint8_t wall;
        int charge;
        int element;
        bool kept;
    } cases[] = {
        {WALL_SOLID, 0, EL_WATR, false},     {WALL_ABSORB, 0, EL_DUST, false},
        {WALL_CONDUCTOR, 0, EL_METL, false}, {WALL_AIR_ONLY, 0, EL_GAS, false},
        {WALL_LIQUID_ONLY, 0, EL_WATR, true}, {WALL_LIQUID_ONLY, 0, EL_DUST, false},
        {WALL_GRANULAR_ONLY, 0, EL_DUST, true}, {WALL_GRANULAR_ONLY, 0, EL_WATR, false},
        {WALL_DETECTOR, 0, EL_METL, false},  {WALL_DETECTOR, 0, EL_SPRK, false},
        {WALL_DETECTOR, 8, EL_WOOD, true},   {WALL_EWALL, 0, EL_WOOD, false},
        {WALL_EWALL, 16, EL_WOOD, true},     {WALL_FAN, 0, EL_WOOD, true},
        {WALL_STREAMLINE, 0, EL_WOOD, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wall " << (int)c.wall << " element " << elements.name[c.element]);
        reset();
        const int k = put(102, 102, c.element == EL_SPRK ? EL_METL : c.element);
        if (c.element == EL_SPRK) put(102, 102, EL_SPRK);
        wall_at(102, 102) = c.wall;
        charge_at(102, 102) = (uint8_t)c.charge;
        rebuild_position_map();
        update_particles(frame(), 0, 1, false);
        EXPECT_EQ(rec(k).type != EL_NONE, c.kept);
    }
}

}  // namespace
