// Small helpers for the simulation tests: a clean start, placing particles and running frames.
#pragma once
#include <cstring>
#include "gfx/display.h"
#include "gfx/frame_buffer.h"
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/scenes.h"
#include "sim/update.h"
#include "sim/walls.h"
#include "sim/sim_frame.h"

namespace sim_test {

inline FrameBuffer& frame() {
    static FrameBuffer buf;
    return buf;
}

// Whether the scene's frames run paused: the particles are drawn but stand still.
inline bool paused = false;

// Every table as at program start, unpaused, fire display.
inline void reset() {
    simulation_reset();
    clear_fire_and_trails();
    std::memset(frame().pixels, 0, sizeof frame().pixels);
    paused = false;
    display_mode = DisplayMode::Fire;
}

// Creates a particle of element t at pixel (x, y); the index, or -1.
inline int put(int x, int y, int t) { return particle_create(-1, x, y, t); }

// Writes record k as a particle of element t at (x, y) with every other field zero, past the table's
// bookkeeping (for a crafted table: the live bits and the free list are the caller's).
inline Particle& write_record(int k, int t, float x, float y) {
    Particle& p = particles.p[k];
    p = Particle{};
    p.type = t;
    p.x = x;
    p.y = y;
    return p;
}

// Runs whole update passes over a black simulation area.
inline void frames(int n = 1) {
    for (int k = 0; k < n; k++) {
        std::memset(frame().pixels, 0, sizeof(uint32_t) * SIM_W * SIM_H);
        update_pass(frame(), paused);
    }
}

inline int count(int t) {
    int n = 0;
    for (int k = 0; k < PARTICLE_CAPACITY; k++) n += particles.p[k].type == t;
    return n;
}

inline Particle& rec(int i) { return particles.p[i]; }
inline int px_of(int i) { return pixel_of(particles.p[i].x); }
inline int py_of(int i) { return pixel_of(particles.p[i].y); }
inline float& pressure_at(int x, int y) { return air.pressure[(y / CELL_SIZE) * GRID_W + x / CELL_SIZE]; }
inline uint8_t& wall_at(int x, int y) { return wall_map.code[(y / CELL_SIZE) * GRID_W + x / CELL_SIZE]; }
inline uint8_t& charge_at(int x, int y) { return charge_map.charge[(y / CELL_SIZE) * GRID_W + x / CELL_SIZE]; }
inline uint32_t& map_at(int x, int y) { return position_map.e[y * SIM_W + x]; }

// May a particle of element `mover` push one of element `other` out of its pixel? (The mover's displacement
// set in its row; tests/sim/elements_test.cpp checks the sets against hand-written ones.)
inline bool may_displace(int mover, int other) { return (element_rows[mover].displaces >> other & 1) != 0; }

// A random element or wall kind of the tables, never the eraser nor WALL_NONE.
inline int any_element(unsigned r) { return 1 + (int)(r % (ELEMENT_COUNT - 1)); }
inline uint8_t any_wall_kind(unsigned r) { return (uint8_t)(1 + r % (WALL_KIND_COUNT - 1)); }

// A dense random scene: every element, walls of every kind (charged and not), pressure and air flow.
// 'messy' spreads the records over the table, lets positions stray over a pixel so that records share pixels
// and map entries go stale, and widens the pressure range.
inline void build_random_scene(unsigned seed, bool wires = false, bool messy = false) {
    scene_build("empty");
    unsigned s = seed;
    auto next = [&s] { s = s * 1103515245u + 12345u; return (s >> 8) & 0xFFFFFF; };
    for (int c = 0; c < GRID_CELLS; c++) {
        const unsigned r = next();
        if (r % 9 == 0) wall_map.code[c] = any_wall_kind(r / 9);
        if (wires && r % 3 == 1) {
            static const uint8_t kinds[4] = {WALL_LIQUID_ONLY, WALL_DETECTOR, WALL_EWALL, WALL_CONDUCTOR};
            wall_map.code[c] = kinds[r / 3 % 4];
        }
        if (wall_conductive(wall_map.code[c]) && r % 2) charge_map.charge[c] = (uint8_t)(r / 2 % 17);
        if (wall_map.code[c] == WALL_FAN) { air.fan_vx[c] = (float)(r % 7) * 0.25f - 0.75f; air.fan_vy[c] = 0.5f; }
        air.pressure[c] = (float)(int)(next() % 160) * 0.05f - 3.0f;
        if (messy) air.pressure[c] = air.pressure[c] * 2.0f;
        air.vx[c] = (float)(int)(next() % 41) * 0.1f - 2.0f;
        air.vy[c] = (float)(int)(next() % 41) * 0.1f - 2.0f;
    }
    int k = 0;
    for (int y = 0; y < SIM_H; y++)
        for (int x = 0; x < SIM_W; x++) {
            const unsigned r = next();
            if (r % 5 > 1 || k >= PARTICLE_CAPACITY) continue;  // 40 % of the pixels
            if (messy) k += (int)(next() % 2);
            if (k >= PARTICLE_CAPACITY) continue;
            Particle& p = particles.p[k];
            p = Particle{};
            p.type = any_element(r / 5);
            if (wires && r / 5 % 3 == 0) p.type = EL_SPRK;
            p.x = (float)x + (float)(int)(next() % 9) * 0.11f - 0.44f;
            p.y = (float)y + (float)(int)(next() % 9) * 0.11f - 0.44f;
            if (messy) {
                p.x = p.x + (float)(int)(next() % 5) * 0.6f - 1.2f;
                p.y = p.y + (float)(int)(next() % 5) * 0.6f - 1.2f;
            }
            p.vx = (float)(int)(next() % 61) * 0.1f - 3.0f;
            p.vy = (float)(int)(next() % 61) * 0.1f - 3.0f;
            p.life = (int)(next() % 6) == 0 ? 0 : (int)(next() % 300);
            if (p.type == EL_SPRK) p.ctype = (int)(next() % 3) == 0 ? 0 : EL_WATR;
            if (p.type == EL_CLNE && next() % 2) p.ctype = any_element(next());
            p.flags = next() % 2;
            k++;
        }
    for (int j = k; j < PARTICLE_CAPACITY; j++) particles.p[j] = Particle{};
    particles.free_head = NO_FREE;  // the first rebuild links the free records
    mark_all_live();
}

}  // namespace sim_test
