// Walls on the cell grid: the table of wall kinds, the charge that flows through conductive walls, and
// streamlines.
#pragma once
#include <array>
#include <cstdint>
#include "gfx/frame_buffer.h"
#include "sim/elements.h"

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

// ---- The wall kinds ----

// When a wall kind stops something: never, always, or while its cell carries no charge (an E-wall).
enum class Barrier : uint8_t { NEVER, ALWAYS, WHILE_UNCHARGED };

// Which particles a wall kind lets stand in its cells (or move into them).
enum class Admits : uint8_t {
    ALL,
    NONE,
    LIQUIDS,                    // the liquid motion class only
    GRANULARS,                  // the granular motion class only
    ALL_BUT_METAL,              // everything but metal and sparks
    WHILE_CHARGED,              // everything while the cell carries charge, nothing without
    NEUTRONS_WHILE_CHARGED,     // everything, neutrons only while the cell carries charge
};

struct WallKindRow {
    const char* name;           // "WALL_SOLID"; nullptr for codes that are no wall kind
    // How a cell is drawn: four rows of four pixels, top row first; 'a' is colour, 'b' highlight and '.'
    // leaves the pixel as it is. charged_look is used while the cell carries charge.
    const char* look;
    const char* charged_look;
    uint32_t colour, highlight;
    Barrier blocks_air;         // the air step treats the cell as solid: no flow through its faces
    Barrier blocks_particles;   // its pixels are marked WALL_PIXEL in the position map each frame
    bool open;                  // counts as room to move into and as a neighbour (no wall at all)
    bool conducts;              // part of a circuit: charge floods through it
    bool detects;               // a particle inside charges the circuit
    Admits keeps;               // particles found inside at the start of their update stay, the rest go
    // Movers the move test lets in (the marked pixels already stop every element but the neutron, the
    // only one that may push a wall pixel).
    Admits enters;
    Admits takes_back;          // occupants a mover may push back into its own cell of this kind
    uint8_t glow[3];            // added to the fire glow every frame while charged
};

// One row per wall code 0..10; every rule that differs by wall kind reads a column.
inline constexpr WallKindRow wall_kind_rows[WALL_KIND_COUNT] = {
    // name, look, charged_look, colour, highlight,
    //   blocks_air, blocks_particles, open, conducts, detects, keeps, enters, takes_back, glow
    {"WALL_NONE", "...." "...." "...." "....", nullptr, 0, 0,
     Barrier::NEVER, Barrier::NEVER, true, false, false, Admits::ALL, Admits::ALL, Admits::ALL, {0, 0, 0}},
    {"WALL_SOLID", "aaaa" "aaaa" "aaaa" "aaaa", nullptr, 0x808080, 0,
     Barrier::ALWAYS, Barrier::ALWAYS, false, false, false, Admits::NONE, Admits::ALL, Admits::ALL, {0, 0, 0}},
    {"WALL_ABSORB", "a.a." "...." ".a.a" "....", nullptr, 0x808080, 0,
     Barrier::NEVER, Barrier::NEVER, false, false, false, Admits::NONE, Admits::ALL, Admits::ALL, {0, 0, 0}},
    {"WALL_LIQUID_ONLY", "b.b." "...." "b.b." "....", nullptr, 0, 0xC0C0C0,
     Barrier::NEVER, Barrier::NEVER, false, true, false, Admits::LIQUIDS, Admits::LIQUIDS, Admits::LIQUIDS,
     {16, 16, 16}},
    {"WALL_FAN", "a.a." "...." ".a.a" "....", nullptr, 0x8080FF, 0,
     Barrier::NEVER, Barrier::NEVER, false, false, false, Admits::ALL, Admits::ALL, Admits::ALL, {0, 0, 0}},
    {"WALL_STREAMLINE", "...." "...." "...." "....", nullptr, 0, 0,
     Barrier::NEVER, Barrier::NEVER, true, false, false, Admits::ALL, Admits::ALL, Admits::ALL, {0, 0, 0}},
    {"WALL_DETECTOR", "a.a." "...." ".a.a" "....", nullptr, 0xFF8080, 0,
     Barrier::NEVER, Barrier::NEVER, false, true, true, Admits::ALL_BUT_METAL, Admits::ALL, Admits::ALL,
     {255, 32, 8}},
    {"WALL_EWALL", "aaaa" "a.a." "aaaa" "a.a.", "...." ".a.a" "...." ".a.a", 0x808080, 0,
     Barrier::WHILE_UNCHARGED, Barrier::WHILE_UNCHARGED, false, true, false, Admits::WHILE_CHARGED,
     Admits::NEUTRONS_WHILE_CHARGED, Admits::ALL, {128, 128, 128}},
    {"WALL_CONDUCTOR", "baba" "aaaa" "baba" "aaaa", nullptr, 0x808080, 0xC0C0C0,
     Barrier::ALWAYS, Barrier::ALWAYS, false, true, false, Admits::NONE, Admits::ALL, Admits::ALL, {16, 16, 16}},
    {"WALL_AIR_ONLY", "a.a." "...." ".a.a" "....", nullptr, 0x3C3C3C, 0,
     Barrier::NEVER, Barrier::NEVER, false, false, false, Admits::NONE, Admits::NONE, Admits::ALL, {0, 0, 0}},
    {"WALL_GRANULAR_ONLY", "a.a." "...." ".a.a" "....", nullptr, 0x575757, 0,
     Barrier::NEVER, Barrier::NEVER, false, false, false, Admits::GRANULARS, Admits::GRANULARS, Admits::ALL,
     {0, 0, 0}},
};

// Any other code (the fan marker, or a stray byte) is no wall kind: it stops nothing, draws nothing, and
// is not open.
inline constexpr WallKindRow wall_kind_unknown = {nullptr, "...." "...." "...." "....", nullptr, 0, 0,
    Barrier::NEVER, Barrier::NEVER, false, false, false, Admits::ALL, Admits::ALL, Admits::ALL, {0, 0, 0}};

// The row of every byte a wall map cell can hold.
inline constexpr std::array<WallKindRow, 256> wall_kind_by_code = [] {
    std::array<WallKindRow, 256> rows{};
    for (int c = 0; c < 256; c++) rows[c] = c < WALL_KIND_COUNT ? wall_kind_rows[c] : wall_kind_unknown;
    return rows;
}();

inline constexpr const WallKindRow& wall_kind(uint8_t code) { return wall_kind_by_code[code]; }

// True when the barrier stands in a cell with this charge.
inline constexpr bool barrier_up(Barrier b, uint8_t charge) {
    return b == Barrier::ALWAYS || (b == Barrier::WHILE_UNCHARGED && charge == 0);
}

// True when a particle of element t may be in (or enter) cell c whose kind admits a; the cell's charge is
// read only where it matters.
inline bool wall_admits(Admits a, int t, int c) {
    switch (a) {
    case Admits::ALL: return true;
    case Admits::NONE: return false;
    case Admits::LIQUIDS: return elements.motion[t] == MOTION_LIQUID;
    case Admits::GRANULARS: return elements.motion[t] == MOTION_GRANULAR;
    case Admits::ALL_BUT_METAL: return t != EL_METL && t != EL_SPRK;
    case Admits::WHILE_CHARGED: return charge_map.charge[c] != 0;
    case Admits::NEUTRONS_WHILE_CHARGED: return t != EL_NEUT || charge_map.charge[c] != 0;
    }
    return true;
}

// The open column by code as bytes, for the hot tests of the update pass (one load instead of a row's).
inline constexpr std::array<bool, 256> wall_open_by_code = [] {
    std::array<bool, 256> open{};
    for (int c = 0; c < 256; c++) open[c] = wall_kind_by_code[c].open;
    return open;
}();

// False only while an update pass runs over a wall map without a single wall (every code WALL_NONE, which
// keeps, admits and opens to everything and detects and conducts nothing), so that the pass's wall tests
// can answer without reading the map. True at every other time, when each test reads the map itself. No
// rule changes a wall, so the answer holds for the whole pass.
extern bool pass_has_walls;
// Whether any cell of the wall map holds a code other than WALL_NONE.
bool wall_map_has_walls();
// False only during an update pass over an area without walls in which no cell holds CHARGE_SPARK: then
// nothing charges a wall (there is none, and only walls start a charge) and nothing sparks water or metal
// (no cell holds the charge that does it, and none will before the pass ends). True at every other time.
extern bool pass_may_spark;
// Whether any cell of the charge map holds CHARGE_SPARK.
bool charge_map_has_spark();
// What a wall test in the update pass knows of the area's walls: nothing (it asks pass_has_walls), that some
// stand (it reads the map), or that none does (it reads nothing). Code written for a pass of one kind knows.
enum class WallsKnown { ASK, SOME, NONE };
template <WallsKnown W>
inline bool walls_may_stand() {
    return W == WallsKnown::SOME || (W == WallsKnown::ASK && pass_has_walls);
}

inline bool wall_conductive(uint8_t code) { return wall_kind(code).conducts; }
// True when the cell counts as room to move into and as a neighbour: no wall, or a streamline start.
inline bool wall_code_open(uint8_t code) { return wall_open_by_code[code]; }
// True when the pixel (inside the area) lies in an open cell.
template <WallsKnown W = WallsKnown::ASK>
inline bool pixel_cell_open(int px, int py) {
    return !walls_may_stand<W>() || wall_code_open(wall_map.code[(py >> 2) * GRID_W + (px >> 2)]);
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
