// The palette's tools as one table: what each lays down or does, its swatch, colour and tool tip.
#pragma once
#include <cstdint>
#include "sim/paint.h"

// Palette indices: 0 erases particles, 1..21 are the elements, 22..33 the walls and the tools among them.
constexpr int TOOL_COUNT = 34;
constexpr int TOOL_LAST_ELEMENT = 21;
constexpr int TOOL_WALL_FIRST = 22;
constexpr int TOOL_STREAMLINE = 25;
constexpr int TOOL_SIGN = 26;
constexpr int TOOL_FAN = 27;
constexpr int TOOL_WALL_ERASER = 30;

enum class ToolKind : uint8_t {
    Element,   // particles of the element (the eraser is EL_NONE)
    Wall,      // cells of a wall kind (the wall eraser is WALL_NONE)
    Sign,      // places or edits a sign; paints nothing
};

// How the palette button's swatch is patterned around the tool's colour.
enum class Swatch : uint8_t { Plain, Grid, Diagonal, Dots, Frame, Sparse, HalfDots };

struct Tool {
    int palette_index;
    ToolKind kind;
    int code;             // element id or wall code
    Swatch swatch;
    uint32_t colour;      // 0xRRGGBB; the elements take theirs from the element table
    const char* tip;      // the elements take theirs from the element table
    const char* name;     // as an edit names it ("box of fan"); the elements' names are in the element table
};

extern const Tool TOOLS[TOOL_COUNT];

// What the tool paints (NO_MATERIAL for the sign tool and any index off the palette).
Material tool_material(int tool);
// Swatch colour and tool tip of a palette tool; 0 and nullptr off the palette.
uint32_t tool_colour(int tool);
const char* tool_tip(int tool);
// The tool's name in an edit's description: the element's name, "eraser", "fan" and so on.
const char* tool_name(int tool);
// True for the particle eraser and the wall eraser (their swatches carry the red cross).
bool tool_erases(int tool);
