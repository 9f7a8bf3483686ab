// Walls on the cell grid, the charge that flows through conductive walls, and streamlines.
#pragma once
#include <cstdint>
#include "gfx/frame_buffer.h"

enum WallKind : uint8_t {
    WALL_NONE = 0, WALL_SOLID = 1, WALL_ABSORB = 2, WALL_LIQUID_ONLY = 3, WALL_FAN = 4, WALL_STREAMLINE = 5,
    WALL_DETECTOR = 6, WALL_EWALL = 7, WALL_CONDUCTOR = 8, WALL_AIR_ONLY = 9, WALL_GRANULAR_ONLY = 10,
    WALL_FAN_MARK = 255,
};
constexpr int WALL_KIND_COUNT = 11;   // codes 0..10; WALL_FAN_MARK is a temporary marker

constexpr int CHARGE_FRESH = 16;
constexpr int CHARGE_SPARK = 12;
constexpr int CHARGE_REFRACTORY = 8;

struct WallMap {
    uint8_t code[GRID_CELLS];
};
struct ChargeMap {
    uint8_t charge[GRID_CELLS];
};

extern WallMap wall_map;
extern ChargeMap charge_map;

inline bool wall_conductive(uint8_t code) {
    return code == WALL_LIQUID_ONLY || code == WALL_DETECTOR || code == WALL_EWALL || code == WALL_CONDUCTOR;
}

// "WALL_SOLID" and so on for codes 0..10 and 255; nullptr for any other code.
const char* wall_kind_name(int code);

// Charges the conductive circuit around cell (cx, cy) with CHARGE_FRESH.
void charge_flood(int cx, int cy);
// Draws every wall cell, marks particle-stopping walls with WALL_PIXEL, adds the glow of charged cells to
// the FireGrid and decays every charge by one unless paused.
void draw_walls(FrameBuffer& buf, bool paused);
// Traces the air flow from every WALL_STREAMLINE cell and marks its start with the bullet glyph.
void draw_streamlines(FrameBuffer& buf);
// Empties the wall and charge maps.
void walls_clear();
