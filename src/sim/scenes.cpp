// Built-in start states, written straight into the particle table, the maps and the grids.
#include "sim/scenes.h"
#include <array>
#include <cstring>
#include "gfx/display.h"
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/maths_tables.h"
#include "sim/particles.h"
#include "sim/sim_frame.h"
#include "sim/walls.h"

namespace {

int next_record;

// Places a particle of element t at pixel (x, y) in the next record, with fixed start values where the
// element needs them, unless the pixel is taken.
void place(int x, int y, int t) {
    if (!in_area(x, y) || next_record >= PARTICLE_CAPACITY) return;
    uint32_t& entry = position_map.e[y * SIM_W + x];
    if (entry != 0) return;
    int i = next_record++;
    Particle& p = particles.p[i];
    p = Particle{};
    p.type = t;
    mark_live(i);
    p.x = (float)x;
    p.y = (float)y;
    switch (t) {
    case EL_FIRE: p.life = 120 + (x * 7 + y * 3) % 50; break;
    case EL_LAVA: p.life = 240 + (x * 5 + y) % 120; break;
    case EL_SPRK: p.life = 4; p.ctype = EL_METL; break;
    case EL_NEUT: {
        const int degrees = (x * 37 + y * 11) % ANGLE_STEPS;
        p.life = 480 + (x + y) % 480;
        p.vx = 1.5f * ANGLE_COS[degrees];
        p.vy = 1.5f * ANGLE_SIN[degrees];
        break;
    }
    default: break;
    }
    entry = ((uint32_t)i << 8) | (uint32_t)t;
}

// Links the records after the last placed one into the free list, in index order.
void finish() {
    for (int k = next_record; k < PARTICLE_CAPACITY; k++) {
        particles.p[k] = Particle{};
        particles.p[k].life = k + 1 < PARTICLE_CAPACITY ? k + 1 : NO_FREE;
    }
    particles.free_head = next_record < PARTICLE_CAPACITY ? next_record : NO_FREE;
    forget_live_count();
}

void set_wall(int cx, int cy, uint8_t code) {
    if (cx >= 0 && cx < GRID_W && cy >= 0 && cy < GRID_H) wall_map.code[cy * GRID_W + cx] = code;
}

// Every element except row 0, in an order that keeps heavy things below light ones at the start: these, then
// every element they leave out, in id order.
constexpr int BANDS_FIRST[] = {
    EL_GAS, EL_FIRE, EL_DUST, EL_SNOW, EL_GUN, EL_OIL, EL_NITR, EL_WATR, EL_ACID, EL_NEUT, EL_SPRK,
    EL_METL, EL_WOOD, EL_PLNT, EL_ICE, EL_CLNE, EL_C4, EL_GOO, EL_LAVA, EL_STNE, EL_PLUT,
};
constexpr std::array<int, ELEMENT_COUNT - 1> band_order = [] {
    std::array<int, ELEMENT_COUNT - 1> order{};
    int n = 0;
    for (int e : BANDS_FIRST) order[n++] = e;
    for (int e = 1; e < ELEMENT_COUNT; e++) {
        bool listed = false;
        for (int f : BANDS_FIRST) listed |= f == e;
        if (!listed) order[n++] = e;
    }
    return order;
}();
constexpr bool every_element_once() {
    for (int e = 1; e < ELEMENT_COUNT; e++) {
        int seen = 0;
        for (int b : band_order) seen += b == e;
        if (seen != 1) return false;
    }
    return true;
}
static_assert(every_element_once());

// The mixed scene: a band of every element across the inner width from row 190 to the floor at 379, each as
// many rows high as fit (21 bands of 9 rows: 21 x 9 x 536 = 101,304 particles).
constexpr int MIXED_TOP = 190;
constexpr int MIXED_BAND_ROWS = (380 - MIXED_TOP) / (ELEMENT_COUNT - 1);

void bands(int top, int rows_each, int x0, int x1) {
    for (int b = 0; b < ELEMENT_COUNT - 1; b++) {
        for (int y = top + b * rows_each; y < top + (b + 1) * rows_each; y++) {
            for (int x = x0; x <= x1; x++) place(x, y, band_order[b]);
        }
    }
}

bool wall_at_pixel(int x, int y) { return wall_map.code[(y / CELL_SIZE) * GRID_W + x / CELL_SIZE] != WALL_NONE; }

// Fills rows y0..y1 across the inner width with element t, leaving wall cells free.
void layer(int y0, int y1, int t) {
    for (int y = y0; y <= y1; y++)
        for (int x = 4; x <= 539; x++)
            if (!wall_at_pixel(x, y)) place(x, y, t);
}

// The dense mixed state: a column of every wall kind every twelfth cell through 21 bands of 10 rows of every
// element (about 104,000 particles), the fans blowing up, the conductor charged at its top.
void dense_mixed() {
    constexpr int top = 170, rows_each = 10;
    for (int code = WALL_SOLID; code < WALL_KIND_COUNT; code++) {
        const int cx = 12 * code;
        for (int cy = top / CELL_SIZE; cy < 95; cy++) set_wall(cx, cy, (uint8_t)code);
        if (code == WALL_FAN) {
            for (int cy = top / CELL_SIZE; cy < 95; cy++) air.fan_vy[cy * GRID_W + cx] = -1.0f;
        }
        if (code == WALL_CONDUCTOR) charge_map.charge[(top / CELL_SIZE) * GRID_W + cx] = CHARGE_FRESH;
    }
    for (int b = 0; b < ELEMENT_COUNT - 1; b++)
        layer(top + b * rows_each, top + (b + 1) * rows_each - 1, band_order[b]);
}

// The fire-heavy state: a thick sheet of FIRE over layers of everything that burns (about 100,000 particles).
void fire_heavy() {
    constexpr int order[] = {EL_FIRE, EL_GAS, EL_OIL, EL_WOOD, EL_PLNT, EL_FIRE, EL_DUST, EL_WOOD, EL_OIL};
    int y = 190;
    for (int t : order) {
        layer(y, y + 20, t);
        y += 21;
    }
}

// The lava-heavy state: a deep pool of LAVA over stone and metal, with ice and water on top (about 100,000
// particles).
void lava_heavy() {
    layer(180, 200, EL_ICE);
    layer(201, 210, EL_WATR);
    layer(211, 349, EL_LAVA);
    layer(350, 369, EL_STNE);
    layer(370, 379, EL_METL);
}

}  // namespace

const char* scene_names() { return "empty mixed dust water lab dense fire lava"; }

bool scene_build(const char* name) {
    simulation_reset();
    clear_fire_and_trails();
    next_record = 0;
    bool known = true;
    if (std::strcmp(name, "empty") == 0) {
        // nothing to place
    } else if (std::strcmp(name, "mixed") == 0) {
        bands(MIXED_TOP, MIXED_BAND_ROWS, 4, 539);
    } else if (std::strcmp(name, "dust") == 0) {
        // The band area of the mixed scene, all dust.
        for (int y = MIXED_TOP; y < MIXED_TOP + (ELEMENT_COUNT - 1) * MIXED_BAND_ROWS; y++)
            for (int x = 4; x <= 539; x++) place(x, y, EL_DUST);
    } else if (std::strcmp(name, "water") == 0) {
        for (int y = 0; y < SIM_H; y++)
            for (int x = 0; x < SIM_W; x++) place(x, y, EL_WATR);
    } else if (std::strcmp(name, "lab") == 0) {
        // Bands of every element on the right, walls of every kind on the left.
        bands(100, 12, 280, 535);
        for (int code = WALL_SOLID; code < WALL_KIND_COUNT; code++) {
            for (int cx = 4; cx < 24; cx++) set_wall(cx, 4 + code * 8, (uint8_t)code);
        }
        // A charged conductor loop feeding an E-wall, with a METL wire touching it and a spark on the wire.
        for (int cx = 30; cx < 60; cx++) {
            set_wall(cx, 40, WALL_CONDUCTOR);
            set_wall(cx, 50, WALL_CONDUCTOR);
        }
        for (int cy = 40; cy <= 50; cy++) {
            set_wall(30, cy, WALL_CONDUCTOR);
            set_wall(59, cy, WALL_EWALL);
        }
        for (int cx = 30; cx < 60; cx++) charge_map.charge[40 * GRID_W + cx] = CHARGE_FRESH;
        place(130, 164, EL_SPRK);
        for (int x = 124; x < 236; x++) place(x, 164, EL_METL);
        // A fan blowing right under a heap of dust, and a detector with water in it.
        for (int cx = 30; cx < 40; cx++) {
            set_wall(cx, 80, WALL_FAN);
            air.fan_vx[80 * GRID_W + cx] = 1.5f;
            air.fan_vy[80 * GRID_W + cx] = -0.5f;
        }
        for (int y = 290; y < 320; y++)
            for (int x = 120; x < 160; x++) place(x, y, EL_DUST);
        set_wall(60, 70, WALL_DETECTOR);
        for (int y = 270; y < 290; y++)
            for (int x = 236; x < 250; x++) place(x, y, EL_WATR);
        set_wall(45, 60, WALL_STREAMLINE);
    } else if (std::strcmp(name, "dense") == 0) {
        dense_mixed();
    } else if (std::strcmp(name, "fire") == 0) {
        fire_heavy();
    } else if (std::strcmp(name, "lava") == 0) {
        lava_heavy();
    } else {
        known = false;
    }
    finish();
    return known;
}

void scene_build_mixed(int count) {
    simulation_reset();
    clear_fire_and_trails();
    next_record = 0;
    constexpr int x0 = 4, x1 = 539, floor = 379, width = x1 - x0 + 1;
    if (count < 0) count = 0;
    const int rows = (count + width - 1) / width;
    const int top = floor + 1 - rows < 4 ? 4 : floor + 1 - rows;
    for (int n = 0; n < count; n++) {
        const int y = top + n / width, x = x0 + n % width;
        if (y > floor) break;
        place(x, y, band_order[(int)((long long)n * (ELEMENT_COUNT - 1) / count)]);
    }
    finish();
}
