// Small helpers for the simulation tests: a clean start, placing particles and running frames.
#pragma once
#include <cstring>
#include <initializer_list>
#include "gfx/display.h"
#include "gfx/frame_buffer.h"
#include "sim/air.h"
#include "sim/elements.h"
#include "sim/particles.h"
#include "sim/update.h"
#include "sim/walls.h"

namespace sim_test {

inline FrameBuffer& frame() {
    static FrameBuffer buf;
    return buf;
}

// Whether the scene's frames run paused: the particles are drawn but stand still.
inline bool paused = false;

// Every table as at program start, unpaused, fire display.
inline void reset() {
    particle_clear_all();
    std::memset(position_map.e, 0, sizeof position_map.e);
    walls_clear();
    air_clear();
    clear_fire_and_trails();
    std::memset(frame().pixels, 0, sizeof frame().pixels);
    paused = false;
    display_mode = DisplayMode::Fire;
}

// Creates a particle of element t at pixel (x, y); the index, or -1.
inline int put(int x, int y, int t) { return particle_create(-1, x, y, t); }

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

// The displacement table written out on its own, as a check on the simulation's: may a particle of element
// `mover` push one of element `other` out of its pixel?
inline bool may_displace(int mover, int other) {
    auto in = [other](std::initializer_list<int> l) {
        for (int v : l)
            if (v == other) return true;
        return false;
    };
    switch (mover) {
    case EL_DUST: case EL_SNOW: case EL_GUN: return in({EL_WATR, EL_OIL, EL_NITR, EL_GAS});
    case EL_WATR: return in({EL_OIL, EL_NITR, EL_GAS});
    case EL_OIL: return in({EL_FIRE, EL_GAS});
    case EL_NITR: return in({EL_OIL, EL_GAS});
    case EL_FIRE: return in({EL_LAVA});
    case EL_LAVA: return in({EL_DUST, EL_WATR, EL_OIL, EL_FIRE, EL_GUN, EL_NITR, EL_GAS, EL_SNOW});
    case EL_STNE: case EL_PLUT: return in({EL_DUST, EL_WATR, EL_OIL, EL_LAVA, EL_GUN, EL_NITR, EL_GAS, EL_SNOW});
    case EL_NEUT: return !in({EL_METL, EL_CLNE, EL_LAVA, EL_STNE});
    default: return false;
    }
}

}  // namespace sim_test
