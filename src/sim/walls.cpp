// Walls and electricity (placeholder bodies until the wall step is built).
#include "sim/walls.h"
#include <cstring>

WallMap wall_map;
ChargeMap charge_map;

void charge_flood(int, int) {}
void draw_walls(FrameBuffer&) {}
void draw_streamlines(FrameBuffer&) {}
void walls_clear() {
    std::memset(&wall_map, 0, sizeof wall_map);
    std::memset(&charge_map, 0, sizeof charge_map);
}
