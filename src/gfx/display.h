// Display modes: the background under the particles (air view, trails, black), the fire glow and its FireGrid.
#pragma once
#include <cstdint>
#include "gfx/frame_buffer.h"

enum DisplayMode { DISPLAY_VELOCITY = 0, DISPLAY_PRESSURE = 1, DISPLAY_PERSISTENT = 2, DISPLAY_FIRE = 3 };

// Per-cell glow colour, fed while particles and walls are drawn (saturating adds) and drawn by render_fire.
struct FireGrid {
    uint8_t fire_r[GRID_CELLS];
    uint8_t fire_g[GRID_CELLS];
    uint8_t fire_b[GRID_CELLS];
};

extern FireGrid fire_grid;
extern int display_mode;                        // 0..3, initial 3
extern uint32_t persistence_buffer[SIM_W * SIM_H];
extern int persist_phase;
extern char notice_text[64];
extern int notice_timer;
extern int glow_kernel[10][10];

void set_display_mode(int mode);
// Background of modes 0 and 1 from the air grids it is handed (136 x 96 floats each).
void draw_air_view(FrameBuffer& buf, const float* pressure, const float* vx, const float* vy);
void draw_persist_background(FrameBuffer& buf);
void store_persist(FrameBuffer& buf);
void render_fire(FrameBuffer& buf);
void draw_mode_notice(FrameBuffer& buf);
void init_glow_kernel();
void clear_fire_and_trails();
// Adds to a cell's glow, each channel saturating at 255.
inline void fire_add(int cell, int r, int g, int b) {
    int nr = fire_grid.fire_r[cell] + r, ng = fire_grid.fire_g[cell] + g, nb = fire_grid.fire_b[cell] + b;
    fire_grid.fire_r[cell] = (uint8_t)(nr > 255 ? 255 : nr);
    fire_grid.fire_g[cell] = (uint8_t)(ng > 255 ? 255 : ng);
    fire_grid.fire_b[cell] = (uint8_t)(nb > 255 ? 255 : nb);
}
