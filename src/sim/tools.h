// The palette's tools as one table: what each lays down or does, its swatch and colour, its names and its tool
// tip. The desktop's palette (src/app/menu_layout.h places each tool) and the browser player read it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include "sim/elements.h"
#include "sim/paint.h"
#include "sim/required.h"
#include "sim/walls.h"

enum class ToolKind : uint8_t {
    Element,   // particles of the element (the eraser is EL_NONE)
    Wall,      // cells of a wall kind (the wall eraser is WALL_NONE)
    Sign,      // places or edits a sign; paints nothing
};

// How the palette button's swatch is patterned around the tool's colour.
enum class Swatch : uint8_t { Plain, Grid, Diagonal, Dots, Frame, Sparse, HalfDots };

// One tool.
struct Tool {
    ToolKind kind;
    int code;             // element id or wall code (0 for the sign tool)
    Swatch swatch;
    uint32_t colour;      // 0xRRGGBB of its swatch
    const char* title;    // its full name, which starts its tool tip: "Water", "Conductor"
    const char* text;     // the rest of its tool tip
    const char* name;     // as an edit names it: "box of DUST", "box of fan"
};

// The tools that are no element, as they follow the elements on the palette. Every column is Required: a
// row that leaves one out does not compile. Adding a wall kind's tool: a row here and a slot in
// src/app/menu_layout.h.
struct ToolRow {
    Required<ToolKind> kind;
    Required<int> code;
    Required<Swatch> swatch;
    Required<uint32_t> colour;
    Required<const char*> title, text, name;
};
inline constexpr ToolRow tool_rows_after_elements[] = {
    {.kind = ToolKind::Wall, .code = WALL_CONDUCTOR, .swatch = Swatch::Grid, .colour = 0xC0C0C0,
     .title = "Conductor", .text = "Indestructible. Blocks everything. Conductive.", .name = "conductor"},
    {.kind = ToolKind::Wall, .code = WALL_EWALL, .swatch = Swatch::Diagonal, .colour = 0x808080, .title = "E-wall",
     .text = "Becomes transparent when electricity is connected.", .name = "E-wall"},
    {.kind = ToolKind::Wall, .code = WALL_DETECTOR, .swatch = Swatch::Dots, .colour = 0xFF8080, .title = "Detector",
     .text = "Generates electricity when a particle is inside.", .name = "detector"},
    {.kind = ToolKind::Wall, .code = WALL_STREAMLINE, .swatch = Swatch::Frame, .colour = 0x808080,
     .title = "Streamline", .text = "Set start point of a streamline.", .name = "streamline"},
    {.kind = ToolKind::Sign, .code = 0, .swatch = Swatch::Frame, .colour = 0x808080, .title = "Sign",
     .text = "Click on a sign to edit it or anywhere else to place a new one.", .name = "sign"},
    {.kind = ToolKind::Wall, .code = WALL_FAN, .swatch = Swatch::Dots, .colour = 0x8080FF, .title = "Fan",
     .text = "Accelerates air. Use line tool to set direction and strength.", .name = "fan"},
    {.kind = ToolKind::Wall, .code = WALL_LIQUID_ONLY, .swatch = Swatch::Sparse, .colour = 0xC0C0C0,
     .title = "Liquid-only wall", .text = "Blocks most particles but lets liquids through. Conductive.",
     .name = "liquid-only wall"},
    {.kind = ToolKind::Wall, .code = WALL_ABSORB, .swatch = Swatch::Dots, .colour = 0x808080,
     .title = "Absorbing wall", .text = "Absorbs particles but lets air currents through.", .name = "absorbing wall"},
    {.kind = ToolKind::Wall, .code = WALL_NONE, .swatch = Swatch::HalfDots, .colour = 0x808080,
     .title = "Wall eraser", .text = "Erases walls.", .name = "wall eraser"},
    {.kind = ToolKind::Wall, .code = WALL_SOLID, .swatch = Swatch::Plain, .colour = 0x808080, .title = "Wall",
     .text = "Indestructible. Blocks everything.", .name = "wall"},
    {.kind = ToolKind::Wall, .code = WALL_AIR_ONLY, .swatch = Swatch::Dots, .colour = 0x3C3C3C,
     .title = "Air-only wall", .text = "Indestructible. Blocks particles, allows air.", .name = "air-only wall"},
    {.kind = ToolKind::Wall, .code = WALL_GRANULAR_ONLY, .swatch = Swatch::Dots, .colour = 0x575757,
     .title = "Solid-only wall", .text = "Indestructible. Blocks liquids, allows solids.", .name = "solid-only wall"},
};

// Palette indices: 0 erases particles, then one tool per element in ElementId order (the element tools take
// everything from the element's row), then the rows above.
constexpr int TOOL_LAST_ELEMENT = ELEMENT_COUNT - 1;
constexpr int TOOL_WALL_FIRST = ELEMENT_COUNT;
constexpr int TOOL_COUNT = ELEMENT_COUNT + (int)(sizeof tool_rows_after_elements / sizeof tool_rows_after_elements[0]);

constexpr Tool element_tool(int e) {
    const ElementRow& r = element_rows[e];
    return {ToolKind::Element, e, Swatch::Plain, r.colour, r.title, r.description, e == EL_NONE ? "eraser" : r.name};
}
constexpr Tool tool_of_row(const ToolRow& r) { return {r.kind, r.code, r.swatch, r.colour, r.title, r.text, r.name}; }

inline constexpr std::array<Tool, TOOL_COUNT> TOOLS = [] {
    std::array<Tool, TOOL_COUNT> t{};
    for (int i = 0; i < TOOL_COUNT; i++)
        t[i] = i < ELEMENT_COUNT ? element_tool(i) : tool_of_row(tool_rows_after_elements[i - ELEMENT_COUNT]);
    return t;
}();

// The palette index of the tool of this kind and code; -1 when there is none.
constexpr int tool_index(ToolKind kind, int code) {
    for (int i = 0; i < TOOL_COUNT; i++)
        if (TOOLS[i].kind == kind && TOOLS[i].code == code) return i;
    return -1;
}
constexpr int TOOL_STREAMLINE = tool_index(ToolKind::Wall, WALL_STREAMLINE);
constexpr int TOOL_SIGN = tool_index(ToolKind::Sign, 0);
constexpr int TOOL_FAN = tool_index(ToolKind::Wall, WALL_FAN);
constexpr int TOOL_WALL_ERASER = tool_index(ToolKind::Wall, WALL_NONE);

// What the compiler checks: one tool for every kind and code at most, each paints a known element or wall
// kind, has a title, a text and a name, and the named tools exist.
constexpr bool tools_sane() {
    for (int i = 0; i < TOOL_COUNT; i++) {
        const Tool& t = TOOLS[i];
        if (tool_index(t.kind, t.code) != i || t.colour > 0xFFFFFFu) return false;
        if (t.kind == ToolKind::Element && (i != t.code || t.code >= ELEMENT_COUNT)) return false;
        if (t.kind == ToolKind::Wall && (t.code < 0 || t.code >= WALL_KIND_COUNT)) return false;
        if (!text_given(t.title) || !text_given(t.text) || !text_given(t.name)) return false;
    }
    return true;
}
static_assert(tools_sane(), "every tool is the only one of its kind and code, with its texts");
static_assert(TOOL_STREAMLINE >= 0 && TOOL_SIGN >= 0 && TOOL_FAN >= 0 && TOOL_WALL_ERASER >= 0);
static_assert(TOOL_COUNT < 256, "tip ids of the tools stay below the hints' (src/app/menu_layout.h)");

// What the tool paints (NO_MATERIAL for the sign tool and any index off the palette).
Material tool_material(int tool);
// Swatch colour of a palette tool; 0 off the palette.
uint32_t tool_colour(int tool);
// The tool tip, "Title: text" ("Water: Liquid. ..."); nullptr off the palette.
const char* tool_tip(int tool);
// The tool's name in an edit's description: the element's name, "eraser", "fan" and so on; "" off the palette.
const char* tool_name(int tool);
// True for the particle eraser and the wall eraser (their swatches carry the red cross).
bool tool_erases(int tool);
