// One row of each table, compiled by tests/tables.cmake: whole, it compiles; with LEAVE_OUT defined, one
// column of it is left out, and the compiler must refuse it (Required has no default).
#include "sim/elements.h"
#include "sim/tools.h"
#include "sim/walls.h"

#ifdef LEAVE_OUT
#define COLUMN(...)
#else
#define COLUMN(...) __VA_ARGS__,
#endif

#if defined(ELEMENT_ROW)
constexpr ElementRow row = {.id = EL_DUST, .name = "DUST", .title = "Dust", .description = "Very light dust.",
    .colour = 0xFFE0A0, .glows = false, .motion = MOTION_GRANULAR, .air_pickup = 0.7f, .air_push = 0.02f,
    .air_retain = 0.96f, .velocity_retain = 0.8f, .collision_factor = 0.0f, COLUMN(.gravity = 0.1f)
    .diffusion = 0.0f, .pressure_add = 0.0f, .flammability = 10, .explosive = 0, .meltability = 0,
    .dissolve_chance = 30, .displaces = NO_ELEMENTS, .rules = NO_RULES};
#elif defined(WALL_ROW)
constexpr WallKindRow row = {.name = "WALL_SOLID", .look = NO_LOOK, .charged_look = nullptr, .colour = 0x808080,
    .highlight = 0, .blocks_air = Barrier::ALWAYS, .blocks_particles = Barrier::ALWAYS, .open = false,
    .conducts = false, .detects = false, COLUMN(.keeps = Admits::NONE) .enters = Admits::ALL,
    .takes_back = Admits::ALL, .glow = NO_GLOW, .in_save_preview = true, .code = WALL_SOLID};
#elif defined(TOOL_ROW)
constexpr ToolRow row = {.kind = ToolKind::Wall, .code = WALL_SOLID, .swatch = Swatch::Plain, .colour = 0x808080,
    .title = "Wall", COLUMN(.text = "Indestructible.") .name = "wall"};
#else
#error "which table: ELEMENT_ROW, WALL_ROW or TOOL_ROW"
#endif

int main() { return row.name.value == nullptr; }
