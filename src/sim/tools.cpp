// What the painting, the palette and the tool tips read from the tool table.
#include "sim/tools.h"
#include <cstdio>

// Looks up a palette index in the constant TOOLS table; each function tests the index with
// on_palette first, so -1 or TOOL_COUNT gets a neutral answer, not a read outside the table.
static bool on_palette(int tool) { return tool >= 0 && tool < TOOL_COUNT; }

Material tool_material(int tool) {
    if (!on_palette(tool)) return NO_MATERIAL;
    const Tool& t = TOOLS[tool];
    switch (t.kind) {
    case ToolKind::Element: return element_material(t.code);
    case ToolKind::Wall: return wall_material(t.code);
    case ToolKind::Sign: break;
    }
    return NO_MATERIAL;
}

uint32_t tool_colour(int tool) { return on_palette(tool) ? TOOLS[tool].colour : 0; }

namespace {
// Every tool's tip, "Title: text", written once.
struct Tips {
    // A tip holds at most 159 characters; snprintf cuts a longer one and still ends it with a
    // zero.
    char text[TOOL_COUNT][160];
    Tips() {
        for (int i = 0; i < TOOL_COUNT; i++) std::snprintf(text[i], sizeof text[i], "%s: %s", TOOLS[i].title, TOOLS[i].text);
    }
};
}  // namespace

const char* tool_tip(int tool) {
    // Built at the first call and kept, so returned pointers stay valid between calls.
    static const Tips tips;
    return on_palette(tool) ? tips.text[tool] : nullptr;
}

const char* tool_name(int tool) { return on_palette(tool) ? TOOLS[tool].name : ""; }

bool tool_erases(int tool) {
    if (!on_palette(tool)) return false;
    const Tool& t = TOOLS[tool];
    // The kind must be tested too: the sign tool's code is 0, the same as EL_NONE.
    return (t.kind == ToolKind::Element && t.code == EL_NONE) || (t.kind == ToolKind::Wall && t.code == WALL_NONE);
}
