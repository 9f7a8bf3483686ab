// The air model: pressure and velocity on the 136 x 96 cell grid, stepped once per frame.
#pragma once
#include "gfx/frame_buffer.h"

struct AirGrid {
    float pressure[GRID_CELLS];
    float vx[GRID_CELLS];
    float vy[GRID_CELLS];
    float fan_vx[GRID_CELLS];
    float fan_vy[GRID_CELLS];
    float next_pressure[GRID_CELLS];
    float next_vx[GRID_CELLS];
    float next_vy[GRID_CELLS];
    float blur_kernel[3][3];
};

extern AirGrid air;

void air_init_kernel();
void air_prepare();
void air_step();
void air_clear();
bool air_blocked(int cx, int cy);
