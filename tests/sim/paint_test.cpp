// Tests of the painting operations: dabs, lines, boxes, flood fills of elements, the eraser and walls,
// and fan aiming.
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/paint.h"
#include "sim/particles.h"
#include "sim/walls.h"
#include "sim/sim_frame.h"

namespace {

// Drawing target handed to mark_draw_and_decay_walls; no test here looks at its pixels.
FrameBuffer buf;

// Row-major index shared by wall_map.code, charge_map.charge and the fan arrays of air. A cell is
// 4 x 4 pixels, so pixel (101, 55) lies in cell (25, 13). Nothing is range-checked.
inline int cell(int cx, int cy) { return cy * GRID_W + cx; }
// Map entry of a pixel: 0 when empty, WALL_PIXEL under a marked wall, otherwise the record index
// shifted left by 8 with the element in the low byte. The caller keeps x and y inside the map.
inline uint32_t entry(int x, int y) { return position_map.e[y * SIM_W + x]; }

void reset_all() { simulation_reset(); }

using Pixels = std::set<std::pair<int, int>>;

// Read from the position map alone, so particles sharing a pixel count once, while count_particles
// walks the table. Tests that check both also catch a map and a table that disagree.
Pixels occupied() {
    Pixels s;
    for (int y = 0; y < SIM_H; y++)
        for (int x = 0; x < SIM_W; x++)
            if (map_is_particle(entry(x, y))) s.insert({x, y});
    return s;
}

int count_particles() {
    int n = 0;
    for (const Particle& p : particles.p) n += p.type != EL_NONE;
    return n;
}

// Counts cells, not pixels, and takes in every code other than WALL_NONE, fan marks and streamline
// starts included.
int count_walls() {
    int n = 0;
    for (uint8_t c : wall_map.code) n += c != WALL_NONE;
    return n;
}

// ---- Dabs ----

TEST(PaintDisc, RadiusGivesTheRoundBrush) {
    // The counts are the integer offsets with dx * dx + dy * dy <= r * r. For r = 2 the 5 x 5
    // square has 25 offsets and loses 3 at each corner, which leaves 13.
    const struct { int r, pixels; } cases[] = {{0, 1}, {1, 5}, {2, 13}, {6, 113}};
    for (auto k : cases) {
        reset_all();
        EXPECT_EQ(paint_disc(100, 100, k.r, element_material(EL_DUST)), 1);
        EXPECT_EQ((int)occupied().size(), k.pixels) << "r " << k.r;
        EXPECT_EQ(count_particles(), k.pixels);
    }
    reset_all();
    paint_disc(100, 100, 1, element_material(EL_DUST));
    EXPECT_EQ(occupied(), (Pixels{{100, 99}, {99, 100}, {100, 100}, {101, 100}, {100, 101}}));
}

TEST(PaintDisc, FailedCreationsAreReportedButTheDabGoesOn) {
    reset_all();
    paint_disc(100, 100, 0, element_material(EL_WATR));
    EXPECT_EQ(paint_disc(100, 100, 1, element_material(EL_DUST)), 0);   // the centre is taken
    // The water in the centre plus the four dust pixels around it: the refused centre did not end
    // the dab.
    EXPECT_EQ((int)occupied().size(), 5);
    EXPECT_EQ(paint_disc(1, 1, 2, element_material(EL_DUST)), 0);       // partly outside the area
    EXPECT_EQ(paint_disc(300, 300, 0, element_material(EL_SPRK)), 0);   // nothing to spark
    EXPECT_EQ(paint_disc(100, 100, 0, element_material(EL_SPRK)), 1);   // converts the water
    EXPECT_EQ(particles.p[entry(100, 100) >> 8].type, EL_SPRK);
}

TEST(PaintDisc, EraserRemovesParticlesAndLeavesWalls) {
    reset_all();
    paint_disc(100, 100, 3, element_material(EL_DUST));
    wall_map.code[cell(26, 25)] = WALL_SOLID;
    mark_draw_and_decay_walls(buf, false);   // marks pixels 104..107 x 100..103
    // Radius 5 around (101, 100) reaches x = 106, so the dab covers all the dust (x 97 to 103) and
    // also crosses marked wall pixels from 104 on. Those neither change nor make the result 0.
    EXPECT_EQ(paint_disc(101, 100, 5, element_material(EL_NONE)), 1);
    EXPECT_EQ(count_particles(), 0);
    EXPECT_TRUE(occupied().empty());
    EXPECT_EQ(entry(104, 100), WALL_PIXEL);
    EXPECT_EQ(wall_map.code[cell(26, 25)], WALL_SOLID);
}

TEST(PaintDisc, AWallDabWritesOneCellWhateverTheRadius) {
    reset_all();
    EXPECT_EQ(paint_disc(101, 55, 6, wall_material(WALL_SOLID)), 1);
    EXPECT_EQ(count_walls(), 1);
    EXPECT_EQ(wall_map.code[cell(25, 13)], WALL_SOLID);
    EXPECT_EQ(count_particles(), 0);
    // 600 / 4 = 150 and 500 / 4 = 125 lie past the last column, 135, and the last row, 95. The
    // dabs must be dropped without writing outside the wall map.
    paint_disc(600, 55, 0, wall_material(WALL_SOLID));   // beyond the grid
    paint_disc(5, 500, 0, wall_material(WALL_SOLID));
    EXPECT_EQ(count_walls(), 1);
    // A wall dab replaces the code already in the cell; no erasing is needed first.
    paint_disc(101, 55, 0, wall_material(WALL_FAN_MARK));
    EXPECT_EQ(wall_map.code[cell(25, 13)], WALL_FAN_MARK);
    paint_disc(101, 55, 0, NO_MATERIAL);   // the sign tool paints nothing
    EXPECT_EQ(wall_map.code[cell(25, 13)], WALL_FAN_MARK);
}

TEST(PaintDisc, StreamlineStartsKeepTheirNeighbourhoodFree) {
    reset_all();
    paint_disc(40, 40, 0, wall_material(WALL_STREAMLINE));   // cell (10, 10)
    // Steps are in cells, hence the factor 4. The count staying at 1 shows that the new start was
    // refused and that the first one was not removed.
    for (auto [dx, dy] : std::vector<std::pair<int, int>>{{1, 0}, {0, 1}, {-1, 0}, {1, 1}, {-1, -1}, {1, -1}}) {
        paint_disc(40 + dx * 4, 40 + dy * 4, 0, wall_material(WALL_STREAMLINE));
        EXPECT_EQ(count_walls(), 1) << dx << "," << dy;
    }
    paint_disc(48, 40, 0, wall_material(WALL_STREAMLINE));   // two cells away
    EXPECT_EQ(count_walls(), 2);
    // Clipped at the grid corner.
    paint_disc(4, 4, 0, wall_material(WALL_STREAMLINE));
    // Cell (0, 0) touches the start just placed in (1, 1), so it is refused. Its neighbourhood
    // also reaches row and column -1, which the check must not read.
    paint_disc(0, 0, 0, wall_material(WALL_STREAMLINE));
    EXPECT_EQ(wall_map.code[cell(0, 0)], WALL_NONE);
    EXPECT_EQ(wall_map.code[cell(1, 1)], WALL_STREAMLINE);
}

TEST(PaintDisc, FanResetsItsVelocityAndTheWallEraserKeepsChargeAndFan) {
    reset_all();
    air.fan_vx[cell(10, 10)] = 0.7f;
    air.fan_vy[cell(10, 10)] = -0.2f;
    paint_disc(41, 42, 3, wall_material(WALL_FAN));
    EXPECT_EQ(wall_map.code[cell(10, 10)], WALL_FAN);
    EXPECT_EQ(air.fan_vx[cell(10, 10)], 0.0f);
    EXPECT_EQ(air.fan_vy[cell(10, 10)], 0.0f);

    // Set again because the fan dab has just zeroed it; otherwise the check after the wall eraser
    // could not tell a kept velocity from a reset one.
    air.fan_vx[cell(10, 10)] = 0.5f;
    charge_map.charge[cell(10, 10)] = 9;
    paint_disc(41, 42, 0, wall_material(WALL_NONE));
    EXPECT_EQ(wall_map.code[cell(10, 10)], WALL_NONE);
    EXPECT_EQ(air.fan_vx[cell(10, 10)], 0.5f);
    EXPECT_EQ(charge_map.charge[cell(10, 10)], 9);
}

// ---- Lines and boxes ----

TEST(PaintLine, ThinLinesTakeTheCornerDab) {
    // When the line moves to the next row or column, an extra dab fills the corner, so the pixels
    // stay connected by their sides: between (11, 10) and (12, 11) comes (11, 11). The first two
    // cases are one line drawn from either end. In the diagonal case every point gets its corner
    // dab, the last one too, which puts (22, 23) beyond the end point.
    const struct {
        int x1, y1, x2, y2;
        Pixels expect;
    } cases[] = {
        {10, 10, 13, 11, {{10, 10}, {11, 10}, {11, 11}, {12, 11}, {13, 11}}},
        {13, 11, 10, 10, {{10, 10}, {11, 10}, {11, 11}, {12, 11}, {13, 11}}},
        {10, 10, 11, 13, {{10, 10}, {10, 11}, {11, 11}, {11, 12}, {11, 13}}},
        {10, 13, 13, 12, {{10, 13}, {11, 13}, {11, 12}, {12, 12}, {13, 12}}},
        {50, 50, 50, 50, {{50, 50}}},
        {20, 20, 22, 22, {{20, 20}, {20, 21}, {21, 21}, {21, 22}, {22, 22}, {22, 23}}},
    };
    for (const auto& k : cases) {
        reset_all();
        paint_line(k.x1, k.y1, k.x2, k.y2, 0, element_material(EL_DUST));
        EXPECT_EQ(occupied(), k.expect) << k.x1 << "," << k.y1 << " to " << k.x2 << "," << k.y2;
    }
}

TEST(PaintLine, RoundBrushesSkipTheCornerDabButWallsKeepIt) {
    reset_all();
    paint_line(10, 10, 13, 11, 1, element_material(EL_DUST));
    EXPECT_EQ(entry(11, 12), 0u) << "only the corner dab at (11, 11) would reach this pixel";
    // Reached by the ordinary dab at (12, 11), so the empty pixel above is not just a line that
    // stopped early.
    EXPECT_TRUE(map_is_particle(entry(12, 12)));

    // A steep wall line with a big brush stays 4-connected from cell to cell.
    for (int wall : {WALL_SOLID, WALL_CONDUCTOR, WALL_FAN}) {
        reset_all();
        paint_line(2, 2, 90, 80, 5, wall_material(wall));
        for (int cy = 0; cy + 1 < GRID_H; cy++)
            for (int cx = 0; cx + 1 < GRID_W; cx++)
                if (wall_map.code[cell(cx, cy)] && wall_map.code[cell(cx + 1, cy + 1)]) {
                    // The line runs down and to the right, so this diagonal is the one that could
                    // leak: two cells touching only at a corner need a third beside them.
                    ASSERT_TRUE(wall_map.code[cell(cx + 1, cy)] || wall_map.code[cell(cx, cy + 1)])
                        << "wall " << wall << " cell " << cx << "," << cy;
                }
        // Keeps the loop above from passing on an empty grid. The line spans columns 0 to 22, so a
        // complete one has more than 20 cells.
        EXPECT_GT(count_walls(), 20);
    }
}

TEST(PaintBox, PaintsRadiusOneDabsOverTheRectangle) {
    reset_all();
    paint_box(20, 20, 20, 20, element_material(EL_DUST));
    EXPECT_EQ(occupied(), (Pixels{{20, 19}, {19, 20}, {20, 20}, {21, 20}, {20, 21}}));

    reset_all();
    paint_box(30, 40, 20, 35, element_material(EL_DUST));   // corners in any order
    // The box is 11 x 6 pixels; radius 1 widens it to 13 x 8, and the round brush misses the 4
    // outer corners, which gives 100.
    EXPECT_EQ((int)occupied().size(), 13 * 8 - 4);

    reset_all();
    paint_box(5, 5, 10, 6, wall_material(WALL_SOLID));
    EXPECT_EQ(count_walls(), 2);
    EXPECT_EQ(wall_map.code[cell(1, 1)], WALL_SOLID);
    EXPECT_EQ(wall_map.code[cell(2, 1)], WALL_SOLID);

    reset_all();
    paint_box(500, 370, 560, 443, wall_material(WALL_SOLID));   // dragged over the menu band: stays inside the maps
    EXPECT_EQ(wall_map.code[cell(135, 95)], WALL_SOLID);
    // Columns 500 / 4 = 125 to 135 and rows 370 / 4 = 92 to 95 remain; unclipped, the box would
    // run to column 140 and row 110.
    EXPECT_EQ(count_walls(), 11 * 4);
}

// ---- Flood fill ----

TEST(FloodFill, ElementFillStopsAtAWaterRing) {
    reset_all();
    for (int k = 0; k <= 40; k++) {   // a square ring of WATR, 41 x 41 pixels
        particle_create(-1, 200 + k, 100, EL_WATR);
        particle_create(-1, 200 + k, 140, EL_WATR);
        particle_create(-1, 200, 100 + k, EL_WATR);
        particle_create(-1, 240, 100 + k, EL_WATR);
    }
    // Counted, not worked out from the loop, because each corner is requested twice and the second
    // request is refused.
    int ring = count_particles();
    EXPECT_EQ(flood_fill(220, 120, element_material(EL_DUST), -1, -1), 1);
    // The inside of the ring is x 201 to 239 and y 101 to 139.
    EXPECT_EQ(count_particles(), ring + 39 * 39);
    for (int y = 101; y < 140; y++)
        for (int x = 201; x < 240; x++) ASSERT_EQ(particles.p[entry(x, y) >> 8].type, EL_DUST);
    EXPECT_EQ(entry(199, 120), 0u);
    EXPECT_EQ(entry(220, 99), 0u);
}

TEST(FloodFill, ElementFillOfTheOpenAreaReachesItsBounds) {
    reset_all();
    EXPECT_EQ(flood_fill(272, 192, element_material(EL_DUST), -1, -1), 1);
    // That is 538 x 376 = 202288 particles, fewer than the 208896 records of the table, so the
    // bounds end this fill and not a lack of free records.
    EXPECT_EQ(count_particles(), (540 - 3 + 1) * (379 - 4 + 1));
    for (int y = 0; y < SIM_H; y++)
        for (int x = 0; x < SIM_W; x++)
            ASSERT_EQ(map_is_particle(entry(x, y)), x >= 3 && x <= 540 && y >= 4 && y <= 379) << x << "," << y;
}

TEST(FloodFill, AMazeOfOnePixelCorridorsIsFilledWithoutDeepRecursion) {
    reset_all();
    // Vertical corridors in the even columns, walls of STNE in the odd ones with a gap alternately at
    // the top and the bottom: every run is one pixel, and the path snakes through the whole area.
    for (int x = 4; x <= 539; x += 2) {
        // For x = 4 the gap in column 5 is at the bottom (379), for x = 6 the gap in column 7 is
        // at the top (4). The fill therefore has to travel the full height of each corridor to
        // reach the next. With 268 corridors of 376 rows, one call per run would nest about 100000
        // deep.
        int gap = (x / 2) % 2 ? 4 : 379;
        if (x + 1 <= 539)
            for (int y = 4; y <= 379; y++)
                if (y != gap) particle_create(-1, x + 1, y, EL_STNE);
    }
    for (int y = 4; y <= 379; y++) {   // close the sides
        particle_create(-1, 3, y, EL_STNE);
        particle_create(-1, 540, y, EL_STNE);
    }
    int stone = count_particles();
    // Taken before the fill and including the gaps, so the final count fails if even one corridor
    // pixel is missed.
    int corridors = 0;
    for (int y = 4; y <= 379; y++)
        for (int x = 4; x <= 539; x++) corridors += entry(x, y) == 0;
    EXPECT_EQ(flood_fill(4, 4, element_material(EL_DUST), -1, -1), 1);
    EXPECT_EQ(count_particles(), stone + corridors);
}

TEST(FloodFill, EraserFillRemovesTheConnectedParticlesOfTheClickedElement) {
    reset_all();
    paint_box(100, 100, 130, 110, element_material(EL_DUST));
    paint_box(132, 100, 150, 110, element_material(EL_WATR));   // touching the dust
    paint_box(200, 100, 210, 110, element_material(EL_DUST));   // separate dust
    int watr = 0, far_dust = 0;
    for (const Particle& p : particles.p) watr += p.type == EL_WATR;
    // The separate box starts at 200, but its radius 1 dabs reach 199; the first dust box ends at
    // 131.
    for (const Particle& p : particles.p) far_dust += p.type == EL_DUST && p.x >= 199;
    EXPECT_EQ(flood_fill(110, 105, element_material(EL_NONE), -1, -1), 1);
    EXPECT_EQ(count_particles(), watr + far_dust);
    EXPECT_EQ(flood_fill(50, 50, element_material(EL_NONE), -1, -1), 0) << "nothing to erase";
}

TEST(FloodFill, WallFillCoversTheOpenCellsRowByRow) {
    reset_all();
    // The pixels a fill may reach, x 3 to 540 and y 4 to 379, fall in columns 0 to 135 and rows 1
    // to 94. That is why the first and last rows stay open while the outer columns are filled.
    EXPECT_EQ(flood_fill(100, 100, wall_material(WALL_SOLID), -1, -1), 1);
    for (int cy = 0; cy < GRID_H; cy++)
        for (int cx = 0; cx < GRID_W; cx++)
            ASSERT_EQ(wall_map.code[cell(cx, cy)], (cy >= 1 && cy <= 94) ? WALL_SOLID : WALL_NONE) << cx << "," << cy;

    // Bounded by a wall ring and by particles.
    reset_all();
    for (int k = 10; k <= 30; k++) {
        wall_map.code[cell(k, 10)] = wall_map.code[cell(k, 30)] = WALL_SOLID;
        wall_map.code[cell(10, k)] = wall_map.code[cell(30, k)] = WALL_SOLID;
    }
    EXPECT_EQ(flood_fill(80, 80, wall_material(WALL_CONDUCTOR), -1, -1), 1);
    // The ring is 21 cells on a side, 4 * 20 = 80 without counting corners twice, and encloses 19
    // x 19 cells.
    EXPECT_EQ(count_walls(), 80 + 19 * 19);
    EXPECT_EQ(wall_map.code[cell(11, 11)], WALL_CONDUCTOR);
    EXPECT_EQ(wall_map.code[cell(9, 9)], WALL_NONE);
}

TEST(FloodFill, WallEraserFillClearsTheConnectedRegionOfTheClickedCode) {
    for (uint8_t code : {WALL_SOLID, WALL_CONDUCTOR, WALL_EWALL, WALL_ABSORB}) {
        reset_all();
        paint_box(40, 40, 80, 60, wall_material(WALL_SOLID));
        // Recodes the painted box directly in the map, so every code is tried on the same shape of
        // region.
        for (int c = 0; c < GRID_CELLS; c++)
            if (wall_map.code[c]) wall_map.code[c] = code;
        paint_box(100, 40, 120, 60, wall_material(WALL_SOLID));    // a separate solid region
        wall_map.code[cell(40, 5)] = code;  // separate, same code
        // The clicked region covers columns 10 to 20 and rows 10 to 15, 66 cells. What must
        // survive is the second box of 36 cells and the single one, 37 in all.
        int others = count_walls() - (20 - 10 + 1) * (15 - 10 + 1);
        // Has to come after the last change to the wall codes, because the marks in the position
        // map are made from them.
        mark_draw_and_decay_walls(buf, false);   // marks the walls that stop particles
        EXPECT_EQ(flood_fill(60, 50, wall_material(WALL_NONE), -1, -1), 1) << (int)code;
        EXPECT_EQ(count_walls(), others) << (int)code;
        EXPECT_EQ(wall_map.code[cell(15, 12)], WALL_NONE);
        EXPECT_EQ(wall_map.code[cell(40, 5)], code);
    }
    reset_all();
    EXPECT_EQ(flood_fill(60, 50, wall_material(WALL_NONE), -1, -1), 0) << "no wall there";
}

TEST(FloodFill, ChargedEWallIsErasedThroughItsEmptyPixels) {
    reset_all();
    for (int cx = 10; cx < 20; cx++) {
        wall_map.code[cell(cx, 10)] = WALL_EWALL;
        charge_map.charge[cell(cx, 10)] = 14;
    }
    mark_draw_and_decay_walls(buf, false);
    EXPECT_EQ(flood_fill(50, 41, wall_material(WALL_NONE), -1, -1), 1);
    EXPECT_EQ(count_walls(), 0);
}

// The fill as a plain recursion, straight from its rules, to check that the stack-based one visits the runs
// in the same order: with a table that runs out half-way, the order decides which pixels get a particle.
int ref_fill(int x, int y, Material m, int me, int mw) {
    auto matches = [&](int px, int py) {
        // in_area comes first because entry and cell do no range check of their own.
        return in_area(px, py) && (int)(entry(px, py) & 0xFF) == me && wall_map.code[cell(px / 4, py / 4)] == mw;
    };
    // A wall dab fills a cell 4 pixels high, so wall fills move by a whole row of cells.
    const int s = m.layer == MaterialLayer::Walls ? 4 : 1;
    if (!matches(x, y)) return 1;
    int x1 = x, x2 = x;
    if (x > 3)
        while (x1 > 3 && matches(x1 - 1, y)) x1--;
    if (x <= 539)
        while (x2 < 540 && matches(x2 + 1, y)) x2++;
    // The whole run is painted before any neighbour is visited. Its pixels then no longer match,
    // which stops the recursion from coming back into it.
    for (int xx = x1; xx <= x2; xx++)
        if (!paint_disc(xx, y, 0, m)) return 0;
    if (y > s + 3) {
        // Tested again at each pixel, since the call for an earlier one may already have filled
        // this part of the row. The row above is finished completely before the one below is
        // begun; that order is what the test compares.
        for (int xx = x1; xx <= x2; xx++)
            if (matches(xx, y - s) && !ref_fill(xx, y - s, m, me, mw)) return 0;
        // The lowest row to paint is 379: with s = 1, y = 378 still goes down and y = 379 returns
        // here.
        if (y >= 380 - s) return 1;
    }
    for (int xx = x1; xx <= x2; xx++)
        if (matches(xx, y + s) && !ref_fill(xx, y + s, m, me, mw)) return 0;
    return 1;
}

ParticleTable saved_particles;
PositionMap saved_map, ref_map;

TEST(FloodFill, VisitsRunsInTheOrderOfThePlainRecursion) {
    for (uint32_t seed = 1; seed <= 6; seed++) {
        reset_all();
        uint32_t st = seed;
        // A fixed generator, so each seed gives the same stones on every run. Unsigned overflow
        // wraps as intended, and the shift drops the low bits, which repeat soonest.
        auto rnd = [&st] {
            st = st * 1664525u + 1013904223u;
            return st >> 8;
        };
        for (int k = 100; k <= 220; k++) {
            particle_create(-1, k, 100, EL_STNE);
            particle_create(-1, k, 200, EL_STNE);
        }
        for (int k = 100; k <= 200; k++) {
            particle_create(-1, 100, k, EL_STNE);
            particle_create(-1, 220, k, EL_STNE);
        }
        for (int y = 101; y < 200; y++)
            for (int x = 101; x < 220; x++)
                if (rnd() % 100 < 25) particle_create(-1, x, y, EL_STNE);
        // Leave only some free records.
        int last = particles.free_head;
        // In a free record, life holds the index of the next free one. Following 2200 links for
        // seed 1 and ending the list there leaves 2201 records, while the frame has 119 x 99
        // pixels inside with about a quarter of them stone.
        for (int k = 0; k < 1500 + (int)seed * 700; k++) last = particles.p[last].life;
        particles.p[last].life = NO_FREE;
        int x = 160, y = 150;
        while (entry(x, y) != 0) x++;
        // Both fills must start from the same map and the same free list, or they would hand out
        // different records.
        std::memcpy(&saved_particles, &particles, sizeof particles);
        std::memcpy(&saved_map, &position_map, sizeof position_map);
        // Element 0 and wall code 0 make the reference fill empty pixels without a wall, like the
        // start pixel found above.
        int want = ref_fill(x, y, element_material(EL_DUST), 0, 0);
        std::memcpy(&ref_map, &position_map, sizeof position_map);
        std::memcpy(&particles, &saved_particles, sizeof particles);
        std::memcpy(&position_map, &saved_map, sizeof position_map);
        EXPECT_EQ(flood_fill(x, y, element_material(EL_DUST), -1, -1), want) << "seed " << seed;
        // Entries contain record indices, so equal maps mean the pixels were filled in the same
        // order, not merely that the same pixels were filled.
        ASSERT_EQ(std::memcmp(&position_map, &ref_map, sizeof ref_map), 0) << "seed " << seed;
    }
}

TEST(FloodFill, StopsAtOnceOnAFullTableAndOnToolsThatCannotFinish) {
    reset_all();
    // An empty free list stands for a full table, without having to create a particle in every
    // record.
    particles.free_head = NO_FREE;
    EXPECT_EQ(flood_fill(200, 200, element_material(EL_DUST), -1, -1), 0);
    EXPECT_TRUE(occupied().empty());

    reset_all();
    EXPECT_EQ(flood_fill(200, 200, element_material(EL_SPRK), -1, -1), 0);
    EXPECT_TRUE(occupied().empty());

    // A streamline fill can only place every other cell; it stops instead of looping.
    reset_all();
    EXPECT_EQ(flood_fill(200, 200, wall_material(WALL_STREAMLINE), -1, -1), 0);
    reset_all();
    EXPECT_EQ(flood_fill(200, 200, NO_MATERIAL, -1, -1), 0);
    EXPECT_EQ(count_walls(), 0);
}

TEST(FanAiming, SetsTheConnectedFanCellsOnly) {
    reset_all();
    paint_box(40, 40, 60, 48, wall_material(WALL_FAN));
    paint_box(100, 40, 110, 48, wall_material(WALL_FAN));   // another fan
    paint_disc(200, 20, 0, wall_material(WALL_SOLID));
    // Pixel (50, 44) is cell (12, 11), inside the first fan, which covers columns 10 to 15 and
    // rows 10 to 12. The checks read two opposite corners of it and one cell of the other fan.
    aim_fan(50, 44, 0.25f, -0.5f);
    EXPECT_EQ(air.fan_vx[cell(10, 10)], 0.25f);
    EXPECT_EQ(air.fan_vy[cell(15, 12)], -0.5f);
    EXPECT_EQ(air.fan_vx[cell(26, 11)], 0.0f);
    // No cell may be left with the mark code after aiming; the fan cells must read WALL_FAN again.
    for (uint8_t c : wall_map.code) ASSERT_NE(c, WALL_FAN_MARK);
    EXPECT_EQ(wall_map.code[cell(12, 11)], WALL_FAN);
}

}  // namespace
