// The air model: pressure and velocity on the 136 x 96 cell grid, stepped once per frame.
#pragma once
#include "gfx/frame_buffer.h"

constexpr float AIR_LIMIT = 256.0f;   // every field is kept within -256..256 by the step

struct AirGrid {
    float pressure[GRID_CELLS];
    float vx[GRID_CELLS];
    float vy[GRID_CELLS];
    float fan_vx[GRID_CELLS];
    float fan_vy[GRID_CELLS];
    float next_pressure[GRID_CELLS];
    float next_vx[GRID_CELLS];
    float next_vy[GRID_CELLS];
    float blur_kernel[3][3];   // [dy + 1][dx + 1]
};

extern AirGrid air;

// Fills blur_kernel; called once at start-up.
void air_init_kernel();
// Edge damping and zero velocity on the faces of air-tight walls; every frame, paused or not.
void air_prepare();
// One step: divergence, gradient, blur + advection + fans into the scratch grids, copy back.
void air_step();
// air_prepare, then air_step unless paused, as the frame loop runs them, telling air at rest once.
void air_frame(bool paused);
// The same step written as plain per-cell loops; gives exactly the bits of air_step.
void air_step_scalar();
// Lanes of the vector code air_step uses for every phase: 8 with AVX2, 4 with SSE2; chosen from
// the processor on the first step when it is -1. Tests set it to check each width against the plain loops.
extern int air_vector_lanes;
// Only the first `phases` phases of a step (1 divergence, 2 gradient, 3 blur and advection into the
// scratch grids, 4 copy back), to look at the field between them.
void air_step_partial(int phases);
// Zeroes pressure, velocity and fan velocity of every cell.
void air_clear();
// True when the cell stops air: a solid or conductor wall, or an E-wall without charge.
bool air_blocked(int cx, int cy);
