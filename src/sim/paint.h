// The painting operations behind the mouse: brush dab, line of dabs, box and flood fill, for elements,
// the particle eraser and the wall tools.
#pragma once

// One dab of radius r (0..6) with a palette tool: particles per pixel for elements, removal for the eraser
// (tool 0), one wall cell for the wall tools and TOOL_FAN_MARK. Returns 0 when some particle could not be
// created, else 1.
int paint_disc(int x, int y, int r, int tool);
// Dabs along the line from (x1, y1) to (x2, y2), with extra corner dabs that keep thin lines 4-connected.
void paint_line(int x1, int y1, int x2, int y2, int r, int tool);
// Radius-1 dabs over every pixel of the rectangle between the two corners.
void paint_box(int x1, int y1, int x2, int y2, int tool);
// Scanline fill from (x, y) over the pixels whose map entry's low byte is match_element, in cells whose
// wall code is match_wall (-1: taken from the start point as the tool requires). Returns 0 when it
// stopped early (nothing to erase, a full table, or a tool that cannot change what it matches), else 1.
int flood_fill(int x, int y, int tool, int match_element, int match_wall);
// Aims the fan around pixel (x, y): its connected WALL_FAN cells get fan velocity (fvx, fvy).
void aim_fan(int x, int y, float fvx, float fvy);
