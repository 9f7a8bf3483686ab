// Walls on the cell grid: the table of wall kinds, the charge that flows through conductive walls, and
// streamlines.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include "gfx/frame_buffer.h"
#include "sim/elements.h"
#include "sim/required.h"

// Adding a wall kind: its code here (before WALL_KIND_END), its row in wall_kind_rows below and its test row
// in tests/sim/walls_test.cpp; a tool for it is a row in sim/tools.h and a slot in app/palette_layout.h.
enum WallKind : uint8_t {
    WALL_NONE = 0, WALL_SOLID = 1, WALL_ABSORB = 2, WALL_LIQUID_ONLY = 3, WALL_FAN = 4, WALL_STREAMLINE = 5,
    WALL_DETECTOR = 6, WALL_EWALL = 7, WALL_CONDUCTOR = 8, WALL_AIR_ONLY = 9, WALL_GRANULAR_ONLY = 10,
    WALL_KIND_END,   // one past the last code
    WALL_FAN_MARK = 255,
};
constexpr int WALL_KIND_COUNT = WALL_KIND_END;   // codes 0 .. WALL_KIND_COUNT - 1; WALL_FAN_MARK is a temporary marker
constexpr int WALL_LAST_KIND = WALL_KIND_COUNT - 1;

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

// The glow a charged cell adds to the fire glow every frame.
struct Glow {
    uint8_t r, g, b;
};
constexpr Glow NO_GLOW = {0, 0, 0};

// One wall kind. Every column is Required: a row that leaves one out does not compile.
struct WallKindRow {
    Required<const char*> name;             // "WALL_SOLID"; nullptr for codes that are no wall kind
    // How a cell is drawn: four rows of four pixels, top row first; 'a' is colour, 'b' highlight and '.'
    // leaves the pixel as it is. charged_look (or nullptr: look) is used while the cell carries charge.
    Required<const char*> look;
    Required<const char*> charged_look;
    Required<uint32_t> colour, highlight;
    Required<Barrier> blocks_air;           // the air step treats the cell as solid: no flow through its faces
    Required<Barrier> blocks_particles;     // its pixels are marked WALL_PIXEL in the position map each frame
    Required<bool> open;                    // counts as room to move into and as a neighbour (no wall at all)
    Required<bool> conducts;                // part of a circuit: charge floods through it
    Required<bool> detects;                 // a particle inside charges the circuit
    Required<Admits> keeps;                 // particles found inside at the start of their update stay, the rest go
    // Movers the move test lets in (the marked pixels already stop every element but the neutron, the
    // only one that may push a wall pixel).
    Required<Admits> enters;
    Required<Admits> takes_back;            // occupants a mover may push back into its own cell of this kind
    Required<Glow> glow;                    // added to the fire glow every frame while charged
    // (The columns above are those the update pass reads, in their old order and offsets.)
    Required<bool> in_save_preview;         // drawn (its look) in the preview of a save file (save_preview)
    Required<WallKind> code;                // its place in wall_kind_rows
};

constexpr const char* NO_LOOK = "...." "...." "...." "....";

// One row per wall code, in WallKind order; every rule that differs by wall kind reads a column.
inline constexpr WallKindRow wall_kind_rows[] = {
    {.name = "WALL_NONE", .look = NO_LOOK, .charged_look = nullptr, .colour = 0, .highlight = 0,
     .blocks_air = Barrier::NEVER, .blocks_particles = Barrier::NEVER, .open = true, .conducts = false,
     .detects = false, .keeps = Admits::ALL, .enters = Admits::ALL, .takes_back = Admits::ALL, .glow = NO_GLOW,
     .in_save_preview = true, .code = WALL_NONE},
    {.name = "WALL_SOLID", .look = "aaaa" "aaaa" "aaaa" "aaaa", .charged_look = nullptr, .colour = 0x808080,
     .highlight = 0, .blocks_air = Barrier::ALWAYS, .blocks_particles = Barrier::ALWAYS, .open = false,
     .conducts = false, .detects = false, .keeps = Admits::NONE, .enters = Admits::ALL, .takes_back = Admits::ALL,
     .glow = NO_GLOW, .in_save_preview = true, .code = WALL_SOLID},
    {.name = "WALL_ABSORB", .look = "a.a." "...." ".a.a" "....", .charged_look = nullptr, .colour = 0x808080,
     .highlight = 0, .blocks_air = Barrier::NEVER, .blocks_particles = Barrier::NEVER, .open = false,
     .conducts = false, .detects = false, .keeps = Admits::NONE, .enters = Admits::ALL, .takes_back = Admits::ALL,
     .glow = NO_GLOW, .in_save_preview = true, .code = WALL_ABSORB},
    {.name = "WALL_LIQUID_ONLY", .look = "b.b." "...." "b.b." "....", .charged_look = nullptr, .colour = 0,
     .highlight = 0xC0C0C0, .blocks_air = Barrier::NEVER, .blocks_particles = Barrier::NEVER, .open = false,
     .conducts = true, .detects = false, .keeps = Admits::LIQUIDS, .enters = Admits::LIQUIDS,
     .takes_back = Admits::LIQUIDS, .glow = Glow{16, 16, 16}, .in_save_preview = true, .code = WALL_LIQUID_ONLY},
    {.name = "WALL_FAN", .look = "a.a." "...." ".a.a" "....", .charged_look = nullptr, .colour = 0x8080FF,
     .highlight = 0, .blocks_air = Barrier::NEVER, .blocks_particles = Barrier::NEVER, .open = false,
     .conducts = false, .detects = false, .keeps = Admits::ALL, .enters = Admits::ALL, .takes_back = Admits::ALL,
     .glow = NO_GLOW, .in_save_preview = true, .code = WALL_FAN},
    {.name = "WALL_STREAMLINE", .look = NO_LOOK, .charged_look = nullptr, .colour = 0, .highlight = 0,
     .blocks_air = Barrier::NEVER, .blocks_particles = Barrier::NEVER, .open = true, .conducts = false,
     .detects = false, .keeps = Admits::ALL, .enters = Admits::ALL, .takes_back = Admits::ALL, .glow = NO_GLOW,
     .in_save_preview = true, .code = WALL_STREAMLINE},
    {.name = "WALL_DETECTOR", .look = "a.a." "...." ".a.a" "....", .charged_look = nullptr, .colour = 0xFF8080,
     .highlight = 0, .blocks_air = Barrier::NEVER, .blocks_particles = Barrier::NEVER, .open = false,
     .conducts = true, .detects = true, .keeps = Admits::ALL_BUT_METAL, .enters = Admits::ALL,
     .takes_back = Admits::ALL, .glow = Glow{255, 32, 8}, .in_save_preview = true, .code = WALL_DETECTOR},
    {.name = "WALL_EWALL", .look = "aaaa" "a.a." "aaaa" "a.a.", .charged_look = "...." ".a.a" "...." ".a.a",
     .colour = 0x808080, .highlight = 0, .blocks_air = Barrier::WHILE_UNCHARGED,
     .blocks_particles = Barrier::WHILE_UNCHARGED, .open = false, .conducts = true, .detects = false,
     .keeps = Admits::WHILE_CHARGED, .enters = Admits::NEUTRONS_WHILE_CHARGED, .takes_back = Admits::ALL,
     .glow = Glow{128, 128, 128}, .in_save_preview = true, .code = WALL_EWALL},
    {.name = "WALL_CONDUCTOR", .look = "baba" "aaaa" "baba" "aaaa", .charged_look = nullptr, .colour = 0x808080,
     .highlight = 0xC0C0C0, .blocks_air = Barrier::ALWAYS, .blocks_particles = Barrier::ALWAYS, .open = false,
     .conducts = true, .detects = false, .keeps = Admits::NONE, .enters = Admits::ALL, .takes_back = Admits::ALL,
     .glow = Glow{16, 16, 16}, .in_save_preview = true, .code = WALL_CONDUCTOR},
    {.name = "WALL_AIR_ONLY", .look = "a.a." "...." ".a.a" "....", .charged_look = nullptr, .colour = 0x3C3C3C,
     .highlight = 0, .blocks_air = Barrier::NEVER, .blocks_particles = Barrier::NEVER, .open = false,
     .conducts = false, .detects = false, .keeps = Admits::NONE, .enters = Admits::NONE, .takes_back = Admits::ALL,
     .glow = NO_GLOW, .in_save_preview = false, .code = WALL_AIR_ONLY},
    {.name = "WALL_GRANULAR_ONLY", .look = "a.a." "...." ".a.a" "....", .charged_look = nullptr,
     .colour = 0x575757, .highlight = 0, .blocks_air = Barrier::NEVER, .blocks_particles = Barrier::NEVER,
     .open = false, .conducts = false, .detects = false, .keeps = Admits::GRANULARS, .enters = Admits::GRANULARS,
     .takes_back = Admits::ALL, .glow = NO_GLOW, .in_save_preview = false, .code = WALL_GRANULAR_ONLY},
};

// Any other code (the fan marker, or a stray byte) is no wall kind: it stops nothing, draws nothing, and
// is not open.
inline constexpr WallKindRow wall_kind_unknown = {.name = nullptr, .look = NO_LOOK, .charged_look = nullptr,
    .colour = 0, .highlight = 0, .blocks_air = Barrier::NEVER, .blocks_particles = Barrier::NEVER, .open = false,
    .conducts = false, .detects = false, .keeps = Admits::ALL, .enters = Admits::ALL, .takes_back = Admits::ALL,
    .glow = NO_GLOW, .in_save_preview = false, .code = WALL_FAN_MARK};

// ---- What the compiler checks of the rows ----

static_assert(sizeof wall_kind_rows / sizeof wall_kind_rows[0] == WALL_KIND_COUNT, "one row for every WallKind");
static_assert(WALL_KIND_COUNT <= WALL_FAN_MARK, "codes below the fan marker");
constexpr bool wall_look_sane(const char* look, bool may_be_null) {
    if (look == nullptr) return may_be_null;
    for (int n = 0; n < 16; n++)
        if (look[n] != '.' && look[n] != 'a' && look[n] != 'b') return false;
    return look[16] == '\0';
}
constexpr bool wall_rows_sane() {
    for (int c = 0; c < WALL_KIND_COUNT; c++) {
        const WallKindRow& k = wall_kind_rows[c];
        if (k.code != c || k.name.value == nullptr || !wall_look_sane(k.look, false) ||
            !wall_look_sane(k.charged_look, true) || k.colour > 0xFFFFFFu || k.highlight > 0xFFFFFFu)
            return false;
        // only a circuit carries the charge that glows, opens an E-wall or is detected
        const Glow g = k.glow;
        if (!k.conducts && (g.r | g.g | g.b || k.detects || k.charged_look.value != nullptr)) return false;
    }
    return true;
}
static_assert(wall_rows_sane(), "every wall row stands at its code and holds sane values");

// The row of every byte a wall map cell can hold.
template <size_t... C>
constexpr std::array<WallKindRow, sizeof...(C)> wall_rows_by_code(std::index_sequence<C...>) {
    return {(C < WALL_KIND_COUNT ? wall_kind_rows[C < WALL_KIND_COUNT ? C : 0] : wall_kind_unknown)...};
}
inline constexpr std::array<WallKindRow, 256> wall_kind_by_code = wall_rows_by_code(std::make_index_sequence<256>());

inline constexpr const WallKindRow& wall_kind(uint8_t code) { return wall_kind_by_code[code]; }

// The colour of pixel (px, py) (0..3 each) of a cell holding this code in the preview of a save file: its
// uncharged look where the row is in_save_preview, else 0 (nothing drawn).
constexpr uint32_t wall_preview_colour(uint8_t code, int px, int py) {
    const WallKindRow& k = wall_kind(code);
    if (!k.in_save_preview) return 0;
    const char c = k.look.value[py * CELL_SIZE + px];
    return c == 'a' ? k.colour.value : c == 'b' ? k.highlight.value : 0u;
}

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

// "WALL_SOLID" and so on for the wall kinds' codes and "WALL_FAN_MARK" for 255; nullptr for any other code.
const char* wall_kind_name(int code);

// Charges the conductive circuit around cell (cx, cy) with CHARGE_FRESH.
void charge_flood(int cx, int cy);
// The walls' part of every update pass, which the particles' moves depend on: marks the pixels of every
// particle-stopping wall cell with WALL_PIXEL in the position map, draws every wall cell, adds the glow of
// charged cells to the FireGrid, and decays every charge by one unless paused.
void mark_draw_and_decay_walls(FrameBuffer& buf, bool paused);
// Traces the air flow from every WALL_STREAMLINE cell and marks its start with the bullet glyph. With a worker
// pool of several threads the traces are stepped on all of them (the picture is the same).
void draw_streamlines(FrameBuffer& buf);
// Empties the wall and charge maps.
void walls_clear();
