// The per-frame update pass: rebuild the map, mark, draw and decay the walls, move, react and draw every
// particle, trace streamlines.
#pragma once
#include "gfx/frame_buffer.h"
#include "sim/walls.h"

// rebuild_position_map, mark_draw_and_decay_walls, update_particles(buf, 0, 1, paused), draw_streamlines.
// While paused the particles are drawn where they are and the charges keep their value.
void update_pass(FrameBuffer& buf, bool paused);

// Updates and draws the live records start, start + stride, ... below start + PARTICLE_CAPACITY. A pass
// starts with the slice at 0, on a freshly rebuilt map. While paused they are only drawn.
void update_particles(FrameBuffer& buf, int start, int stride, bool paused);

// Enters particle i at pixel (nx, ny), coming from (sx, sy), moving into an empty pixel or displacing the
// occupant when the mover may; true on success (and when the two pixels are the same). The mover's own
// x and y are left to the caller; a displaced occupant is moved to (sx, sy).
bool try_move(int i, int sx, int sy, int nx, int ny);

// True when every cell under the pixel box (x0, y0)..(x1, y1), at most two cells wide and high and inside
// the area, is open.
template <WallsKnown W = WallsKnown::ASK>
inline bool box_cells_open(int x0, int y0, int x1, int y1) {
    if (!walls_may_stand<W>()) return true;
    const uint8_t* top = &wall_map.code[(y0 >> 2) * GRID_W];
    const uint8_t* bottom = &wall_map.code[(y1 >> 2) * GRID_W];
    return wall_code_open(top[x0 >> 2]) && wall_code_open(top[x1 >> 2]) && wall_code_open(bottom[x0 >> 2]) &&
           wall_code_open(bottom[x1 >> 2]);
}

