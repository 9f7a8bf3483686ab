// The tool table and what the painting, the palette and the tool tips read from it.
#include "app/tools.h"
#include "sim/elements.h"
#include "sim/walls.h"

// Describes each palette tool as a table row and answers questions about a tool by its index. A
// row's kind says how to read its code: as an element, a wall or, for the sign tool, nothing.
// Element rows leave colour, tip and name empty because the lookups below fetch those from the
// elements tables; the other rows carry their own. Each lookup checks the index first and has a
// fallback for tools off the palette.
#define ELEMENT_TOOL(i, el) {i, ToolKind::Element, el, Swatch::Plain, 0, nullptr, nullptr}

// Looked up by position, so each row must stand at the index given in its first field; inserting a
// row in the middle would shift every later tool.
const Tool TOOLS[TOOL_COUNT] = {
    ELEMENT_TOOL(0, EL_NONE),  ELEMENT_TOOL(1, EL_DUST),  ELEMENT_TOOL(2, EL_WATR),  ELEMENT_TOOL(3, EL_OIL),
    ELEMENT_TOOL(4, EL_FIRE),  ELEMENT_TOOL(5, EL_STNE),  ELEMENT_TOOL(6, EL_LAVA),  ELEMENT_TOOL(7, EL_GUN),
    ELEMENT_TOOL(8, EL_NITR),  ELEMENT_TOOL(9, EL_CLNE),  ELEMENT_TOOL(10, EL_GAS),  ELEMENT_TOOL(11, EL_C4),
    ELEMENT_TOOL(12, EL_GOO),  ELEMENT_TOOL(13, EL_ICE),  ELEMENT_TOOL(14, EL_METL), ELEMENT_TOOL(15, EL_SPRK),
    ELEMENT_TOOL(16, EL_SNOW), ELEMENT_TOOL(17, EL_WOOD), ELEMENT_TOOL(18, EL_NEUT), ELEMENT_TOOL(19, EL_PLUT),
    ELEMENT_TOOL(20, EL_PLNT), ELEMENT_TOOL(21, EL_ACID),
    {22, ToolKind::Wall, WALL_CONDUCTOR, Swatch::Grid, 0xC0C0C0,
     "Wall. Indestructible. Blocks everything. Conductive.", "conductor"},
    {23, ToolKind::Wall, WALL_EWALL, Swatch::Diagonal, 0x808080,
     "E-Wall. Becomes transparent when electricity is connected.", "E-wall"},
    {24, ToolKind::Wall, WALL_DETECTOR, Swatch::Dots, 0xFF8080,
     "Detector. Generates electricity when a particle is inside.", "detector"},
    {25, ToolKind::Wall, WALL_STREAMLINE, Swatch::Frame, 0x808080, "Streamline. Set start point of a streamline.", "streamline"},
    {26, ToolKind::Sign, 0, Swatch::Frame, 0x808080,
     "Sign. Click on a sign to edit it or anywhere else to place a new one.", "sign"},
    {27, ToolKind::Wall, WALL_FAN, Swatch::Dots, 0x8080FF,
     "Fan. Accelerates air. Use line tool to set direction and strength.", "fan"},
    {28, ToolKind::Wall, WALL_LIQUID_ONLY, Swatch::Sparse, 0xC0C0C0,
     "Wall. Blocks most particles but lets liquids through. Conductive.", "liquid-only wall"},
    {29, ToolKind::Wall, WALL_ABSORB, Swatch::Dots, 0x808080, "Wall. Absorbs particles but lets air currents through.", "absorbing wall"},
    {30, ToolKind::Wall, WALL_NONE, Swatch::HalfDots, 0x808080, "Erases walls.", "wall eraser"},
    {31, ToolKind::Wall, WALL_SOLID, Swatch::Plain, 0x808080, "Wall. Indestructible. Blocks everything.", "wall"},
    {32, ToolKind::Wall, WALL_AIR_ONLY, Swatch::Dots, 0x3C3C3C, "Wall. Indestructible. Blocks particles, allows air", "air-only wall"},
    {33, ToolKind::Wall, WALL_GRANULAR_ONLY, Swatch::Dots, 0x575757,
     "Wall. Indestructible. Blocks liquids, allows solids", "solid-only wall"},
};

#undef ELEMENT_TOOL

static bool on_palette(int tool) { return tool >= 0 && tool < TOOL_COUNT; }

Material tool_material(int tool) {
    if (!on_palette(tool)) return NO_MATERIAL;
    const Tool& t = TOOLS[tool];
    switch (t.kind) {
    case ToolKind::Element: return element_material(t.code);
    case ToolKind::Wall: return wall_material(t.code);
    // The sign tool paints no material, so it shares the result for an index off the palette.
    case ToolKind::Sign: break;
    }
    return NO_MATERIAL;
}

uint32_t tool_colour(int tool) {
    if (!on_palette(tool)) return 0;
    const Tool& t = TOOLS[tool];
    return t.kind == ToolKind::Element ? elements.colour[t.code] : t.colour;
}

const char* tool_tip(int tool) {
    if (!on_palette(tool)) return nullptr;
    const Tool& t = TOOLS[tool];
    return t.kind == ToolKind::Element ? elements.description[t.code] : t.tip;
}

// Unlike tool_tip, this gives an empty string rather than nullptr for an index off the palette.
const char* tool_name(int tool) {
    if (!on_palette(tool)) return "";
    const Tool& t = TOOLS[tool];
    if (t.kind != ToolKind::Element) return t.name;
    // The empty element serves as the eraser here, so its name in the table is not used.
    return t.code == EL_NONE ? "eraser" : elements.name[t.code];
}

// True for tools 0 and 30, the particle and the wall eraser. The kind is tested together with the
// code because element and wall codes are separate numberings. draw_palette_item puts the red
// cross on these tools.
bool tool_erases(int tool) {
    if (!on_palette(tool)) return false;
    const Tool& t = TOOLS[tool];
    return (t.kind == ToolKind::Element && t.code == EL_NONE) || (t.kind == ToolKind::Wall && t.code == WALL_NONE);
}
