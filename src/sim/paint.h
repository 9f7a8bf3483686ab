// The painting operations behind the mouse: brush dab, line of dabs, box and flood fill, laying down particles
// of an element or cells of a wall kind.
#pragma once
#include <cstdint>

// What a brush lays down: particles of an element (EL_NONE erases particles) or a wall kind (WALL_NONE erases
// walls; WALL_FAN_MARK marks fan cells while a fan is aimed). Nothing paints nothing.
enum class MaterialLayer : uint8_t { Nothing, Particles, Walls };
struct Material {
    MaterialLayer layer;
    int code;   // element id or wall code
};
constexpr Material element_material(int element) { return {MaterialLayer::Particles, element}; }
constexpr Material wall_material(int wall) { return {MaterialLayer::Walls, wall}; }
constexpr Material NO_MATERIAL = {MaterialLayer::Nothing, 0};
// The largest brush radius a dab takes.
constexpr int PAINT_RADIUS_MAX = 6;

// One dab of radius r (0..PAINT_RADIUS_MAX): particles per pixel for an element, removal for EL_NONE, one wall cell for a
// wall kind whatever the radius. Returns 0 when some particle could not be created, else 1.
int paint_disc(int x, int y, int r, Material m);
// Dabs along the line from (x1, y1) to (x2, y2), with extra corner dabs that keep thin lines 4-connected.
void paint_line(int x1, int y1, int x2, int y2, int r, Material m);
// Radius-1 dabs over every pixel of the rectangle between the two corners.
void paint_box(int x1, int y1, int x2, int y2, Material m);
// Scanline fill from (x, y) over the pixels whose map entry's low byte is match_element, in cells whose
// wall code is match_wall (-1: taken from the start point as the material requires). Returns 0 when it
// stopped early (nothing to erase, a full table, or a material that cannot change what it matches), else 1.
int flood_fill(int x, int y, Material m, int match_element, int match_wall);
// Aims the fan around pixel (x, y): its connected WALL_FAN cells get fan velocity (fvx, fvy).
void aim_fan(int x, int y, float fvx, float fvy);
