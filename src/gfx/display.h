// Display modes: the background under the particles (air view, trails, black), the fire glow and its FireGrid.
#pragma once
#include <cstdint>
#include "gfx/frame_buffer.h"

// What the simulation area shows under the particles; the numbers are the ones the preferences file keeps.
enum class DisplayMode : uint8_t { Velocity = 0, Pressure = 1, Persistent = 2, Fire = 3 };
constexpr int DISPLAY_MODE_COUNT = 4;

// Per-cell glow colour, fed while particles and walls are drawn (saturating adds) and drawn by render_fire.
struct FireGrid {
    uint8_t fire_r[GRID_CELLS];
    uint8_t fire_g[GRID_CELLS];
    uint8_t fire_b[GRID_CELLS];
};

extern FireGrid fire_grid;
extern DisplayMode display_mode;                // initially Fire
extern uint32_t persistence_buffer[SIM_W * SIM_H];
extern int persist_phase;
constexpr int NOTICE_TEXT_SIZE = 256;
extern char notice_text[NOTICE_TEXT_SIZE];
extern int notice_timer;
// Glow weights around a cell: glow_kernel[py + 3][px + 3] for pixel offsets px, py in -3..6 from the cell's
// top-left pixel.
extern int glow_kernel[10][10];

// Chooses a mode and shows its name for 51 frames. Entering Persistent blackens the trail image, entering
// Fire empties the FireGrid.
void set_display_mode(DisplayMode mode);
// The mode `step` places after `mode` in the cycle Velocity, Pressure, Persistent, Fire (step may be negative).
DisplayMode next_display_mode(DisplayMode mode, int step);
// The mode of a preferences number 0..3 (any other number gives Fire).
DisplayMode display_mode_from_number(int n);
// Background of modes 0 and 1 from the air grids it is handed (136 x 96 floats each).
void draw_air_view(FrameBuffer& buf, const float* pressure, const float* vx, const float* vy);
// Mode 2: the trail image as background, and the simulation area stored back into it (faded every third call).
void draw_persist_background(FrameBuffer& buf);
void store_persist(FrameBuffer& buf);
// Mode 3, after the particles: adds every glowing cell's glow to the picture, then spreads and decays the
// FireGrid in one in-place pass. With a worker pool of several threads the glow is drawn in bands of rows on
// all of them while the grid decays beside it, giving the same picture and grid.
void render_fire(FrameBuffer& buf);
// render_fire uses AVX2 where the processor has it; false keeps it on the SSE2 path (for tests).
void render_fire_allow_avx2(bool allow);
// Shows a short text where the display mode's name appears, for 51 frames (the last 51 fading) or longer.
// Its lines ("\n") are centred one under the other.
void show_notice(const char* text, int frames = 51);
// The last frames of a notice, in which it fades out.
constexpr int NOTICE_FADE_FRAMES = 51;
// Frames a notice of words stays up at the usual 60 frames a second: 2.5 s readable, then the fade.
constexpr int NOTICE_READ_FRAMES = 150 + NOTICE_FADE_FRAMES;
// The name of a newly chosen mode (or any other notice), centred at y 182 and fading out; counts its timer
// down.
void draw_mode_notice(FrameBuffer& buf);
void init_glow_kernel();
void clear_fire_and_trails();
// Back to the start-up state: mode 3, no notice, trail image and FireGrid empty (the glow kernel is kept).
void display_reset();
// Adds to a cell's glow, each channel saturating at 255.
inline void fire_add(int cell, int r, int g, int b) {
    int nr = fire_grid.fire_r[cell] + r, ng = fire_grid.fire_g[cell] + g, nb = fire_grid.fire_b[cell] + b;
    fire_grid.fire_r[cell] = (uint8_t)(nr > 255 ? 255 : nr);
    fire_grid.fire_g[cell] = (uint8_t)(ng > 255 ? 255 : ng);
    fire_grid.fire_b[cell] = (uint8_t)(nb > 255 ? 255 : nb);
}
